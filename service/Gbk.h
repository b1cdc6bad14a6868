#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace service {

// Encodes UTF-8 text in GBK as Windows code page 936 has it (with the euro
// sign at 0x80). Each character that the code page lacks becomes "?".
// Throws std::invalid_argument when the text is not valid UTF-8.
std::string EncodeGbk(std::string_view utf8);

// EncodeGbk for names that must keep their meaning: nothing when the text is
// not UTF-8 or holds a character that the code page lacks.
std::optional<std::string> EncodeGbkExactly(std::string_view utf8);

}  // namespace service
