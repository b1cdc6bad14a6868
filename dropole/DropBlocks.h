#pragma once
// Readers of the memory blocks that a drop hands over, whatever their bytes and size: a
// source may offer an empty block, a block without its terminating zero, or a file list whose
// offsets point outside it. Platform-free, so that they are fuzzed natively.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dropblocks {

using Bytes = std::span<const std::uint8_t>;

// The bytes up to the first zero byte or the end of the block.
std::string Text(Bytes block);

// The UTF-16 units up to the first zero unit or the end of the block; an odd last byte is
// not a unit.
std::u16string WideText(Bytes block);

// A Unicode character set that a text format's name declares.
enum class Charset {
    Utf8,
    Utf16,  // little-endian unless a byte-order mark says otherwise; the mark is dropped
    Utf16Le,
    Utf16Be,
};

// The set declared by a plain-text format name such as "text/plain;charset=utf-8", which is how
// Wine's bridge registers an X program's targets; case, blanks and quotes as MIME allows. None
// for any other name, and for sets that cannot carry every character (Latin-1, ASCII): those
// would lose text that another format holds whole.
std::optional<Charset> DeclaredCharset(std::string_view formatName);

// A block's text in its declared set, up to the first zero or the end of the block. None when
// the bytes are not well-formed in that set: no text is better than a garbled one.
std::optional<std::u16string> DecodeDeclared(Charset charset, Bytes block);

// Text that was UTF-8 before a bridge widened it byte by byte (one unit per byte, as for a
// selection of unknown encoding read as Latin-1), decoded. It is taken for that only when every
// unit is at most 0xFF and those bytes are strict UTF-8 holding at least one multi-byte
// sequence; anything else gives none and stands as it is. Genuine Latin-1 fails the test as
// soon as one accented letter is followed by a letter, blank or digit ("Café", "naïve"), or a
// sign stands alone ("£5"). What passes is a capital accented letter or ß (À..ß) followed by
// one sign of ¡..¿ (à..ï by two, ð..ô by three), as in "Â©" or "Ã©": in real text that is the
// mark of UTF-8 already read as Latin-1, and the one case re-read wrongly.
std::optional<std::u16string> Utf8WidenedByteWise(std::u16string_view units);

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
