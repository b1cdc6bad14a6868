// The tray record as this process's shell reads it. Its size and offsets follow the width of a
// handle, so the same test runs in the 32-bit and the 64-bit program and sees each one's layout.
#include <gtest/gtest.h>

#include <cstring>

#include "app/TrayRecord.h"
#include "app/tests/MainWindowFixture.h"

namespace {

static_assert(kNifMessage == NIF_MESSAGE && kNifIcon == NIF_ICON && kNifTip == NIF_TIP);
static_assert(kNifInfo == NIF_INFO && kNiifInfo == NIIF_INFO);

// The record read through the system's own structure, as far as the record reaches.
NOTIFYICONDATAA AsTheShellReadsIt() {
    NOTIFYICONDATAA seen{};
    std::memcpy(&seen, &TrayIconData, TrayIconData.cbSize);
    return seen;
}

// Asks the shell to change the tip of the icon it holds for (window, id): it refuses an icon it
// does not know.
bool ShellKnowsIcon(HWND window, UINT id) {
    NOTIFYICONDATAA probe{};
    probe.cbSize = NOTIFYICONDATAA_V2_SIZE;
    probe.hWnd = window;
    probe.uID = id;
    probe.uFlags = NIF_TIP;
    std::memcpy(probe.szTip, kTrayTip, sizeof kTrayTip);
    return Shell_NotifyIconA(NIM_MODIFY, &probe) != FALSE;
}

TEST(TrayShell, TheRecordIsTheVersionFiveRecordOfThisProcessesWordSize) {
    TForm1& form = StartMainWindow();
    // 488 bytes with 32-bit handles; 64-bit handles are wider and aligned.
    EXPECT_EQ(TrayIconData.cbSize, sizeof(void*) == 4 ? 488u : 504u);
    EXPECT_EQ(TrayIconData.cbSize, NOTIFYICONDATAA_V2_SIZE);

    NOTIFYICONDATAA seen = AsTheShellReadsIt();
    EXPECT_EQ(seen.hWnd, form.Handle());
    EXPECT_EQ(seen.uID, 0u);
    EXPECT_EQ(seen.uCallbackMessage, 0x402u);
    EXPECT_EQ(seen.hIcon, forms::App().Icon());
    EXPECT_STREQ(seen.szTip, kTrayTip);

    const std::string text(300, 'b');
    form.TrayIconSendMessager("提示", text);
    seen = AsTheShellReadsIt();
    EXPECT_EQ(seen.uFlags, static_cast<UINT>(NIF_INFO));
    EXPECT_EQ(std::string(seen.szInfo), text.substr(0, 255));
    EXPECT_STREQ(seen.szInfoTitle, "提示");
    EXPECT_EQ(seen.dwInfoFlags, static_cast<DWORD>(NIIF_INFO));
    EXPECT_EQ(seen.hWnd, form.Handle());
}

TEST(TrayShell, TheShellHoldsTheIconUnderTheMainWindowAndIdZero) {
    TForm1& form = StartMainWindow();
    EXPECT_TRUE(ShellKnowsIcon(form.Handle(), 0));
    EXPECT_FALSE(ShellKnowsIcon(form.Handle(), 1));
}

}  // namespace
