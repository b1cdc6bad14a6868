#pragma once
// Text between a code page (the system's ANSI one unless told) and UTF-16. Characters that the
// target code page lacks become its default character ("?").
#include <windows.h>

#include <string>
#include <string_view>

namespace forms {

std::wstring ToWide(std::string_view text, UINT codePage = CP_ACP);
std::string FromWide(std::wstring_view text, UINT codePage = CP_ACP);

// Whether the byte starts a double-byte character of the system's ANSI code page: the system's
// answers, asked once, as asking them byte by byte costs Wine about 5 ms a megabyte.
bool IsLeadByte(unsigned char byte);

}  // namespace forms
