/*
 * Recodes by decoding to UTF-16 and encoding again, once both code pages are known to be usable.
 */
#include "capture/PageTitleRecoder.h"

#include <windows.h>

#include "win/CodePage.h"

std::optional<std::string> SystemRecode(std::string_view text, unsigned fromCodePage,
                                        unsigned toCodePage) {
    const auto usable = [](unsigned codePage) {
        // CP_ACP stands for the ANSI code page rather than naming one, so it passes before
        // IsValidCodePage is asked.
        return codePage == CP_ACP || IsValidCodePage(codePage);
    };
    if (!usable(fromCodePage) || !usable(toCodePage)) return std::nullopt;
    return win::FromWide(win::ToWide(text, fromCodePage), toCodePage);
}
