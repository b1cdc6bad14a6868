/*
 * Decides which names the updater may write and cuts file names out of paths. MayWritePackage and
 * MayWriteEntry both go through MayWrite, which first asks for a plain part and then compares the
 * resolved name with the reserved ones. EntryFileName splits a zip entry's path and puts its
 * folder parts and its last part through the same tests. The functions work on their arguments
 * alone and walk characters with the given length function, so that a second byte is not taken for
 * a separator.
 */
#include "update/PackageName.h"

#include <algorithm>
#include <iterator>

namespace {

// Files of the program that nothing unpacked or downloaded may replace.
constexpr std::string_view kProgramFiles[] = {"setdate.ini",  "update.ini", "tmp.ini",
                                              "banben.rt",    "$del$.bat",  "txttmp.tmp",
                                              "Talvoren.exe", "$unzip$.tmp"};
// The hand-over's input: what a package brings, never a package's own name.
constexpr std::string_view kHandOverFiles[] = {"Quorvane.tmp", "Quorvane.tmp.sig"};

// Lower case is required here: IsDeviceName folds the stem before it searches this list.
constexpr std::string_view kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
// Digits after COM and LPT: 0-9, and the superscripts 1-3 of the Latin code pages.
constexpr std::string_view kPortDigits = "0123456789\xB9\xB2\xB3";
// Besides the separators and the colon: what Windows does not hold in a name.
constexpr std::string_view kForbidden = "<>\"|?*";

// Stepping back by bytes is sound in GBK, whose second bytes start at 0x40, above '.' and blank. A
// name of only dots and blanks, ".." included, comes out empty.
std::string_view WithoutTrailingDotsAndBlanks(std::string_view name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    return name;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The name Windows opens: trailing dots and blanks dropped, single-byte letters in lower case.
std::string ResolvedName(std::string_view name, CharLengthFunction charLength) {
    name = WithoutTrailingDotsAndBlanks(name);
    std::string resolved;
    for (std::size_t pos = 0; pos < name.size(); pos += charLength(name, pos)) {
        const std::string_view character = name.substr(pos, charLength(name, pos));
        // A double-byte character is copied whole. Its second byte may have the code of a capital
        // letter, and folding it would turn the character into another one.
        resolved += character.size() == 1 ? std::string(1, LowerAscii(character[0]))
                                          : std::string(character);
    }
    return resolved;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Whether a single-byte character of the name is one that `refused` names.
bool HoldsCharacter(std::string_view name, CharLengthFunction charLength, bool (*refused)(char)) {
    for (std::size_t pos = 0; pos < name.size(); pos += charLength(name, pos)) {
        if (charLength(name, pos) == 1 && refused(name[pos])) return true;
    }
    return false;
}

bool IsPathCharacter(char c) { return IsSeparator(c) || c == ':'; }

bool IsUnfitCharacter(char c) {
    // Without the cast, a byte from 0x80 up would be negative where char is signed and would count
    // as a control character.
    return IsPathCharacter(c) || static_cast<unsigned char>(c) < 0x20 ||
           kForbidden.find(c) != std::string_view::npos;
}

// Whether Windows opens the same file for the name as for one of `names`.
template <typename Names>
bool IsOneOf(std::string_view name, const Names& names, CharLengthFunction charLength) {
    // Both sides are resolved, so the lists may hold capitals: "TALVOREN.EXE." and "Talvoren.exe"
    // both become "talvoren.exe".
    const std::string resolved = ResolvedName(name, charLength);
    return std::any_of(std::begin(names), std::end(names), [&](std::string_view own) {
        return ResolvedName(own, charLength) == resolved;
    });
}

// A name for a file or folder of its own in the folder it is joined to.
bool IsPlainPart(std::string_view name, CharLengthFunction charLength) {
    return !WithoutTrailingDotsAndBlanks(name).empty() &&
           !HoldsCharacter(name, charLength, IsUnfitCharacter) && !IsDeviceName(name);
}

// handOverAllowed lifts the ban on the two hand-over names only; the other tests hold for packages
// and entries alike.
bool MayWrite(std::string_view name, const NameContext& context, bool handOverAllowed) {
    return IsPlainPart(name, context.charLength) &&
           !IsOneOf(name, kProgramFiles, context.charLength) &&
           (handOverAllowed || !IsOneOf(name, kHandOverFiles, context.charLength)) &&
           !IsOneOf(name, context.runningNames, context.charLength);
}

}  // namespace

// Weaker than MayWrite: "con" and "setdate.ini" pass here, as only the shape of the name is
// tested.
bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           !HoldsCharacter(name, ansi::CharLength, IsPathCharacter);
}

std::string InstalledSectionName(std::string_view name) {
    std::string section(name);
    std::replace(section.begin(), section.end(), '.', '_');
    return section;
}

bool IsProgramFileName(std::string_view name, const std::vector<std::string>& runningNames) {
    return IsOneOf(name, kProgramFiles, ansi::CharLength) ||
           IsOneOf(name, kHandOverFiles, ansi::CharLength) ||
           IsOneOf(name, runningNames, ansi::CharLength);
}

bool IsDeviceName(std::string_view name) {
    std::string_view stem = WithoutTrailingDotsAndBlanks(name);
    // The stem ends at the first dot, so "nul.tar.gz" gives "nul"; blanks before that dot go too,
    // so "con .txt" gives "con".
    stem = stem.substr(0, stem.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string lower;
    for (const char c : stem) lower += LowerAscii(c);
    // The length test comes first, so that lower[3] exists; it also lets "com10" through as an
    // ordinary name.
    const bool port = lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) &&
                      kPortDigits.find(lower[3]) != std::string_view::npos;
    return port || std::find(std::begin(kDevices), std::end(kDevices), lower) != std::end(kDevices);
}

bool MayWritePackage(std::string_view name, const NameContext& context) {
    return MayWrite(name, context, false);
}

bool MayWriteEntry(std::string_view name, const NameContext& context) {
    return MayWrite(name, context, true);
}

// The result is a view into entryName, whose bytes must outlive it. For "a/b.txt" the part "a" is
// tested at the separator, then "b.txt" is left as the last part; "a//b.txt" is refused for its
// empty middle part.
std::optional<std::string_view> EntryFileName(std::string_view entryName, bool isFolder,
                                              const NameContext& context) {
    std::size_t partStart = 0;
    for (std::size_t pos = 0; pos < entryName.size(); pos += context.charLength(entryName, pos)) {
        if (context.charLength(entryName, pos) != 1 || !IsSeparator(entryName[pos])) continue;
        if (!IsPlainPart(entryName.substr(partStart, pos - partStart), context.charLength)) {
            return std::nullopt;
        }
        partStart = pos + 1;
    }
    const std::string_view last = entryName.substr(partStart);
    if (isFolder) {
        // "docs/" ends here with nothing after its separator. "docs" without one is tested as a
        // plain part below, and an empty folder name is refused there.
        if (last.empty() && partStart > 0) return last;
        return IsPlainPart(last, context.charLength) ? std::optional(std::string_view())
                                                     : std::nullopt;
    }
    // A file entry that ends in a separator has an empty last part and is refused here.
    if (!MayWriteEntry(last, context)) return std::nullopt;
    return last;
}

std::string_view FileNamePart(std::string_view path, CharLengthFunction charLength) {
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < path.size(); pos += charLength(path, pos)) {
        // The last separator wins; a path without one is returned whole, and one that ends in a
        // separator gives "".
        if (charLength(path, pos) == 1 && IsSeparator(path[pos])) start = pos + 1;
    }
    return path.substr(start);
}
