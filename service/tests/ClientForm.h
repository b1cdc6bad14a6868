#pragma once

#include <string>
#include <string_view>

#include "web/PercentEncode.h"

// What the desktop program sends to the service, built with its own encoder.
namespace client {

inline constexpr std::string_view kFormType = "application/x-www-form-urlencoded";
inline constexpr std::string_view kBodyPrefix =
    "js=n&prev=_t&hl=zh-CN&ie=UTF-8&layout=2&eotf=1&text=";

// The request body for a text: the fixed fields, then every UTF-8 byte of the
// text as %XX.
inline std::string Body(std::string_view utf8) {
  return std::string(kBodyPrefix) + PercentEncode(utf8);
}

}  // namespace client
