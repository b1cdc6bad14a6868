#pragma once
// The tray icon's record in the shell's version-5 ANSI layout, for either handle width, and
// the two ways the program fills it. No system headers: the layout is checked natively too.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/AnsiText.h"

// Handle is std::uint32_t in a 32-bit process and std::uint64_t in a 64-bit one.
template <class Handle>
struct TrayRecordLayout {
    std::uint32_t cbSize;
    Handle hWnd;
    std::uint32_t uID;
    std::uint32_t uFlags;
    std::uint32_t uCallbackMessage;
    Handle hIcon;
    char szTip[128];
    std::uint32_t dwState;
    std::uint32_t dwStateMask;
    char szInfo[256];
    std::uint32_t uTimeout;
    char szInfoTitle[64];
    std::uint32_t dwInfoFlags;
};

// The shell's values of NIF_MESSAGE, NIF_ICON, NIF_TIP, NIF_INFO and NIIF_INFO, which the
// Windows tests hold against its headers.
constexpr std::uint32_t kNifMessage = 0x01;
constexpr std::uint32_t kNifIcon = 0x02;
constexpr std::uint32_t kNifTip = 0x04;
constexpr std::uint32_t kNifInfo = 0x10;   // the balloon fields
constexpr std::uint32_t kNiifInfo = 0x01;  // the balloon's information icon

constexpr std::uint32_t kTrayFlagsOnAdd = kNifMessage | kNifIcon | kNifTip;
constexpr std::uint32_t kTrayCallbackMessage = 0x402;
// "Talvoren" and a full-width exclamation mark, in code page 936.
constexpr char kTrayTip[] = "Talvoren\xA3\xA1";

namespace tray_detail {
// Copies at most N-1 bytes and ends the field with a zero; a cut never leaves half a
// double-byte character.
template <std::size_t N>
void CopyCut(char (&field)[N], std::string_view text) {
    std::size_t length = text.size();
    if (length > N - 1) {
        length = 0;
        while (length + ansi::CharLength(text, length) <= N - 1)
            length += ansi::CharLength(text, length);
    }
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}
}  // namespace tray_detail

template <class Handle>
void PrepareTrayAdd(TrayRecordLayout<Handle>& record, Handle window, Handle icon) {
    record.cbSize = sizeof record;
    record.hWnd = window;
    record.uID = 0;
    record.uFlags = kTrayFlagsOnAdd;
    record.uCallbackMessage = kTrayCallbackMessage;
    record.hIcon = icon;
    std::memset(record.szTip, 0, sizeof record.szTip);
    std::memcpy(record.szTip, kTrayTip, sizeof kTrayTip - 1);
}

// Only the balloon fields change; the text is cut to 255 bytes and the title to 63, each
// between characters.
template <class Handle>
void PrepareTrayBalloon(TrayRecordLayout<Handle>& record, std::string_view title,
                        std::string_view text) {
    record.cbSize = sizeof record;
    record.uFlags = kNifInfo;
    tray_detail::CopyCut(record.szInfo, text);
    tray_detail::CopyCut(record.szInfoTitle, title);
    record.dwInfoFlags = kNiifInfo;
}
