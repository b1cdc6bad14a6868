#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace service {

// Decodes strict UTF-8 into code points. Gives nothing for ill-formed input:
// a stray or missing continuation byte, an overlong form, a surrogate
// (U+D800..U+DFFF), a value above U+10FFFF or a sequence cut off at the end.
std::optional<std::u32string> DecodeUtf8(std::string_view bytes);

// Whether `bytes` is strict UTF-8 in the sense of DecodeUtf8.
bool IsValidUtf8(std::string_view bytes);

// Encodes code points as UTF-8. Precondition: each is a Unicode scalar value.
std::string EncodeUtf8(std::u32string_view codePoints);

// Length in bytes of the UTF-8 sequence that starts with `lead`; 1 for a byte
// that cannot start one.
std::size_t Utf8SequenceLength(unsigned char lead);

}  // namespace service
