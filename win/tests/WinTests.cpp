// The Win32 layer without windows.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <string_view>

#include "win/CodePage.h"
#include "win/ProgramDirectory.h"

namespace {

// The running program's folder as the system splits its path; program_directory_check.sh runs
// it from a folder whose name ends in a byte that GBK takes for a lead byte.
TEST(ProgramDirectoryTest, IsTheRunningProgramsOwnFolder) {
    wchar_t path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    const std::wstring_view full(path, length);
    const std::wstring folder(full.substr(0, full.find_last_of(L"\\/") + 1));
    EXPECT_EQ(win::ToWide(win::ProgramDirectory()), folder);
}

}  // namespace
