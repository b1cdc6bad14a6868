/*
 * Supplies the package name rule with the running system's way of splitting ANSI text into
 * characters and with the file names the running program goes by.
 */
#include "update/SystemNames.h"

#include <windows.h>

#include <string>

#include "win/CodePage.h"

std::size_t SystemCharLength(std::string_view text, std::size_t pos) {
    if (pos + 1 >= text.size() || !win::IsSystemLeadByte(static_cast<unsigned char>(text[pos]))) {
        return 1;
    }
    // A pair the code page does not define makes the conversion return 0, and the lead byte then
    // counts as a character of its own.
    wchar_t decoded[2] = {};
    const int units =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data() + pos, 2, decoded, 2);
    return units == 1 ? 2 : 1;
}

NameContext OwnNameContext() {
    char path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    NameContext context{{}, SystemCharLength};
    context.runningNames.emplace_back(
        FileNamePart(std::string_view(path, length), SystemCharLength));
    char shortPath[MAX_PATH * 4] = {};
    const DWORD shortLength = GetShortPathNameA(path, shortPath, sizeof shortPath);
    // Zero means failure and a value of at least the buffer size means the path did not fit; the
    // long name then stands alone.
    if (shortLength > 0 && shortLength < sizeof shortPath) {
        context.runningNames.emplace_back(
            FileNamePart(std::string_view(shortPath, shortLength), SystemCharLength));
    }
    return context;
}
