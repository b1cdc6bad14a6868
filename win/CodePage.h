#pragma once
// Text between a code page (the system's ANSI one unless told) and UTF-16. Characters that the
// target code page lacks become its default character ("?").
#include <windows.h>

#include <string>
#include <string_view>

namespace win {

std::wstring ToWide(std::string_view text, UINT codePage = CP_ACP);
std::string FromWide(std::wstring_view text, UINT codePage = CP_ACP);

// Whether the byte starts a double-byte character of the system's ANSI code page, whichever it
// is (ansi::IsGbkLeadByte holds code page 936's range instead): the system's answers, asked once,
// as asking them byte by byte costs Wine about 5 ms a megabyte.
bool IsSystemLeadByte(unsigned char byte);

}  // namespace win
