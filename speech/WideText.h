#pragma once
// Between the system ANSI code page and UTF-16.
#include <string>
#include <string_view>

namespace speech {

std::wstring AnsiToWide(std::string_view ansi);
// Characters that the code page lacks become "?".
std::string WideToAnsi(std::wstring_view wide);

}  // namespace speech
