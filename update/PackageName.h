#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// Whether the name, as Windows resolves it in the program's folder (ASCII case ignored,
// trailing dots and blanks dropped), is one of the program's own files: its settings, update
// records and hand-over files, or one of `runningNames` (the running executable's file names).
bool IsProgramFileName(std::string_view name, const std::vector<std::string>& runningNames);

// The file-name part of a path: what follows the last '\' or '/'.
std::string_view FileNamePart(std::string_view path);
