#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/AnsiText.h"

// Names of update packages and of the files unpacked from them. Names are
// ANSI bytes; where not told otherwise they are walked as GBK (code page 936):
// the second byte of a double-byte character may have the code of '\' and is
// then no separator.

// Bytes (1 or 2) of the character that begins at pos (pos < text.size()).
using CharLengthFunction = std::size_t (*)(std::string_view text, std::size_t pos);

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

// Whether Windows opens a device for a file of this name: CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// COM and LPT with a digit 0-9 or a superscript 1-3 (the bytes B9, B2, B3 of the Latin code
// pages), in any case, with or without an extension, trailing dots and blanks ignored.
bool IsDeviceName(std::string_view name);

// What the name rule needs of the running system: the running executable's file names (long
// and short), and how its ANSI code page walks characters.
struct NameContext {
    std::vector<std::string> runningNames;
    CharLengthFunction charLength = ansi::CharLength;
};

// The one rule for every file the updater writes into the program's folder: a plain file name
// in the context's code page that Windows neither resolves to nothing (only dots and blanks),
// nor to a device, nor to one of the program's own files; without control characters and the
// characters < > " | ? *. A package may not bear the name of the hand-over's input
// ("Quorvane.tmp", "Quorvane.tmp.sig"); an entry unpacked from a package may.
bool MayWritePackage(std::string_view name, const NameContext& context);
bool MayWriteEntry(std::string_view name, const NameContext& context);

// A zip entry's stored name, parts split at '/' and '\': the file name it is unpacked under
// (its last part; "" for a folder entry, which writes nothing), or nothing when the entry is
// refused: a folder part that is no plain name for a file ("" as of a leading separator, ".",
// "..", a drive, a device), or a last part that MayWriteEntry refuses.
std::optional<std::string_view> EntryFileName(std::string_view entryName, bool isFolder,
                                              const NameContext& context);

// The file-name part of a path: what follows the last '\' or '/', characters walked by
// charLength.
std::string_view FileNamePart(std::string_view path,
                              CharLengthFunction charLength = ansi::CharLength);
