#pragma once

#include <string>
#include <string_view>

// File names made from capture titles. Titles are GBK (code page 936) bytes;
// lengths are counted in UTF-16 code units of the decoded title.

// The title without the characters \ / : * ? " < > | and cut to its first 80
// code units. The nine are removed one after another in that order, only
// where they stand as characters of their own: a double-byte character whose
// second byte has the code of \ or | is kept whole. Blanks, tabs and dots stay.
// A lead byte without a valid trail byte behind it goes too (a Latin-1
// "Café"): the system would decode it with the next byte as one "?". The
// result never holds one of the nine as a character of its own, and decodes
// to as many units as it has characters.
std::string SanitizeTitle(std::string_view title);

// SanitizeTitle, then cut to the first 35 code units: titles of text files.
// May be empty.
std::string TextFileTitle(std::string_view title);

// Whether Windows takes a file of this name for a device: CON, PRN, AUX, NUL,
// COM1..COM9 or LPT1..LPT9 in any case, before the first dot, trailing blanks
// ignored ("con", "Con.txt", "LPT1 ", "nul.tar.gz").
bool IsReservedDeviceName(std::string_view title);

// The title with an underscore right behind its device name when
// IsReservedDeviceName ("con" -> "con_", "Con.txt" -> "Con_.txt"); any other
// title unchanged.
std::string AvoidDeviceName(std::string title);
