#pragma once

#include <string>
#include <string_view>

// Every byte as "%" and two uppercase hexadecimal digits: no byte is left as
// itself or written as "+". The result is three times as long as the input.
// "abc" -> "%61%62%63", byte 0xE4 -> "%E4".
std::string PercentEncode(std::string_view bytes);
