#include "win/ProgramDirectory.h"

#include <windows.h>

#include <string_view>

#include "win/CodePage.h"

namespace win {

std::string ProgramDirectory() {
    // Split in UTF-16, where a separator is never part of another character: a folder's name
    // may end in a byte that GBK takes for a lead byte but the system's code page does not.
    wchar_t path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    const std::wstring_view full(path, length);
    const std::size_t separator = full.find_last_of(L"\\/");
    return FromWide(full.substr(0, separator == std::wstring_view::npos ? 0 : separator + 1));
}

}  // namespace win
