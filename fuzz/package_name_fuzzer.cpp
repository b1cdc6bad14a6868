// The updater's name rule on arbitrary bytes: a name it lets through holds no separator, colon,
// control or wildcard character in either reading (GBK, or a byte a character) and is no
// device; a program file spelt in any case with trailing dots and blanks is always refused; an
// entry's unpacked name is the tail of its stored name and passes the rule itself.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/PackageName.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

std::size_t SingleByte(std::string_view, std::size_t) { return 1; }

const NameContext kGbk{{"Talvoren-1.exe"}};
const NameContext kLatin{{"Talvoren-1.exe"}, SingleByte};

constexpr std::string_view kOwnFiles[] = {"setdate.ini",  "update.ini",    "tmp.ini",
                                          "banben.rt",    "$del$.bat",     "txttmp.tmp",
                                          "Talvoren.exe", "Talvoren-1.exe"};

// Where the bytes of a character of its own are one of the refused ones, in the GBK walk.
bool HoldsRefused(std::string_view name, const NameContext& context) {
    for (std::size_t pos = 0; pos < name.size(); pos += context.charLength(name, pos)) {
        if (context.charLength(name, pos) != 1) continue;
        const unsigned char c = static_cast<unsigned char>(name[pos]);
        if (c < 0x20 || std::string_view("\\/:<>\"|?*").find(name[pos]) != std::string_view::npos)
            return true;
    }
    return false;
}

void CheckAllowed(std::string_view name, const NameContext& context) {
    const bool entry = MayWriteEntry(name, context);
    if (MayWritePackage(name, context)) Require(entry);
    if (!entry) return;
    Require(!name.empty() && !HoldsRefused(name, context) && !IsDeviceName(name));
    Require(name.find_first_not_of(". ") != std::string_view::npos);
    const std::optional<std::string_view> unpacked = EntryFileName(name, false, context);
    Require(unpacked && *unpacked == name);
}

void CheckEntry(std::string_view stored, const NameContext& context) {
    const std::optional<std::string_view> name = EntryFileName(stored, false, context);
    if (!name) return;
    Require(stored.ends_with(*name) && MayWriteEntry(*name, context));
}

// An own file's name with the case of its letters flipped by `mask` and `tail` of dots and
// blanks behind it.
std::string Spelling(std::string_view own, std::uint64_t mask, std::string_view tail) {
    std::string name(own);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (((mask >> (i % 64)) & 1) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            name[i] = static_cast<char>(c ^ 0x20);
    }
    for (const char c : tail) name += (c & 1) ? '.' : ' ';
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const NameContext* context : {&kGbk, &kLatin}) {
        CheckAllowed(bytes, *context);
        CheckEntry(bytes, *context);
    }
    // Whatever GBK lets through holds no separator byte where a Latin reading sees one.
    if (MayWriteEntry(bytes, kLatin))
        Require(bytes.find_first_of("\\/:") == std::string_view::npos);

    if (size >= 9) {
        std::uint64_t mask = 0;
        for (int i = 0; i < 8; ++i) mask = (mask << 8) | data[1 + i];
        const std::string_view own = kOwnFiles[data[0] % std::size(kOwnFiles)];
        const std::string name = Spelling(own, mask, bytes.substr(9, 16));
        Require(!MayWriteEntry(name, kGbk) && !MayWritePackage(name, kLatin));
    }
    return 0;
}
