#pragma once
// The system's code-page conversions for page titles (see Recoder in PageTitle.h).
#include <optional>
#include <string>
#include <string_view>

// Recodes through UTF-16; nothing when either code page is not installed.
std::optional<std::string> SystemRecode(std::string_view text, unsigned fromCodePage,
                                        unsigned toCodePage);
