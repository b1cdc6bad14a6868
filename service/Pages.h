#pragma once

#include <string_view>

namespace service {

// The service's HTML pages as UTF-8 source text. They declare charset GBK
// because they are served encoded in GBK, like everything else the service
// sends: the desktop program saves bodies as ANSI (GBK) text.

// "/drelmont/index.htm": how to use the desktop program.
std::string_view HelpPageSource();

// "/": a short page about the program and this service.
std::string_view AboutPageSource();

}  // namespace service
