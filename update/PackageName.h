#pragma once

#include <string>
#include <string_view>

// Names of update packages and of the files unpacked from them. Names are
// GBK (code page 936) bytes: the second byte of a double-byte character may
// have the code of '\' and is then no separator.

// Whether the name can only mean a file in the folder it is joined to: false
// for "", "." and "..", and for a name holding '\', '/' or ':' as a character
// of its own (a folder part, a drive or a stream name).
bool IsPlainFileName(std::string_view name);

// The section of "update.ini" that records the package: the name with every
// "." replaced by "_" ("a.zip" -> "a_zip").
std::string InstalledSectionName(std::string_view name);
