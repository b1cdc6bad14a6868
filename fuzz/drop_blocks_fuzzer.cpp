// The readers of dropped memory blocks (text, Unicode text, the four URL formats, file lists)
// on arbitrary block bytes and sizes: nothing is read outside the block, a Unicode link comes
// out as ASCII of one line, and a file list said to be well formed reads whole inside it.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dropole/DropBlocks.h"

namespace {

using dropblocks::UrlKind;

void Require(bool condition) {
    if (!condition) std::abort();
}

bool IsAscii(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

bool IsOneLine(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

// Reads the names of a list the way the shell does, each unit through at(), which throws
// (and so fails the run) past the end.
void ReadFileList(const std::vector<std::uint8_t>& block) {
    const std::size_t unit = block.at(16) | block.at(17) | block.at(18) | block.at(19) ? 2 : 1;
    std::size_t at = block.at(0) | block.at(1) << 8 | block.at(2) << 16 |
                     static_cast<std::size_t>(block.at(3)) << 24;
    auto zeroAt = [&](std::size_t i) {
        return block.at(i) == 0 && (unit == 1 || block.at(i + 1) == 0);
    };
    while (!zeroAt(at)) {
        while (!zeroAt(at)) at += unit;
        at += unit;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the block's size, so that any read past it shows.
    const std::vector<std::uint8_t> block(data, data + size);

    const std::string text = dropblocks::Text(block);
    Require(text.size() <= size && text.find('\0') == std::string::npos);
    const std::u16string wide = dropblocks::WideText(block);
    Require(wide.size() <= size / 2 && wide.find(u'\0') == std::u16string::npos);

    Require(dropblocks::Url(UrlKind::Ansi, block) == text);
    for (const UrlKind kind : {UrlKind::Wide, UrlKind::MozUrl, UrlKind::Netscape}) {
        const std::string url = dropblocks::Url(kind, block);
        Require(IsAscii(url));
        if (kind != UrlKind::Wide) Require(IsOneLine(url));
    }

    if (dropblocks::IsWellFormedFileList(block)) ReadFileList(block);
    return 0;
}
