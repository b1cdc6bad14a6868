#pragma once

#include <string>
#include <string_view>

namespace service {

// Tidies the spacing and punctuation of Chinese text given as UTF-8; throws
// std::invalid_argument for anything else.
// - A run of blanks (space, tab, no-break space) between two Chinese characters
//   is removed; any other run becomes one space. Line breaks stay as they are.
// - ASCII , . ; : ? ! ( directly after a Chinese character become their
//   full-width forms ，。；：？！（, and two or more dots there become "……".
// - A ")" takes the form of the "(" it closes, so pairs stay matched; an
//   unmatched ")" follows the rule above.
// Chinese characters are ideographs, kana, bopomofo, CJK punctuation and
// full-width forms; the ideographic space U+3000 is left alone, as it is
// deliberate indentation.
std::string TidyChineseSpacing(std::string_view utf8);

}  // namespace service
