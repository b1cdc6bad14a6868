#pragma once
// Readers of the memory blocks that a drop hands over, whatever their bytes and size: a
// source may offer an empty block, a block without its terminating zero, or a file list whose
// offsets point outside it. Platform-free, so that they are fuzzed natively.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace dropblocks {

using Bytes = std::span<const std::uint8_t>;

// The bytes up to the first zero byte or the end of the block.
std::string Text(Bytes block);

// The UTF-16 units up to the first zero unit or the end of the block; an odd last byte is
// not a unit.
std::u16string WideText(Bytes block);

// How a URL format carries its link.
enum class UrlKind {
    Ansi,      // "UniformResourceLocator": 8-bit, the whole text
    Wide,      // "UniformResourceLocatorW": UTF-16, the whole text
    MozUrl,    // "text/x-moz-url": UTF-16, the URL is the first line (the link text follows)
    Netscape,  // "_NETSCAPE_URL": UTF-8, the URL is the first line
};

// The link of a URL format's block. Characters beyond ASCII in the Unicode kinds come back
// percent-encoded as UTF-8 (uppercase hex), so the link points where the browser pointed
// whatever the system's code page; the 8-bit kind keeps its bytes.
std::string Url(UrlKind kind, Bytes block);

// Whether a CF_HDROP block (a DROPFILES header, then names, each ending in a zero, the list
// ending in one more zero; ANSI or UTF-16 as its fWide says) lies whole inside its size.
bool IsWellFormedFileList(Bytes block);

}  // namespace dropblocks
