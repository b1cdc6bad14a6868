// The speech controls on the system's own speech platform, whatever it offers: with voices the
// window lists them and exports a WAV file of the promised format; without a platform the
// window reports that once while it is created, opens all the same, and every use fails with
// an error box. Prints what the platform gave.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "app/tests/MainWindowFixture.h"
#include "forms/FileDialogs.h"
#include "win/CodePage.h"

namespace {

struct Box {
    std::string text;
    std::string caption;
    UINT flags;
};

// For the test's output, which is read as UTF-8.
std::string Printable(const std::string& ansi) {
    const std::wstring wide = win::ToWide(ansi);
    // A UTF-16 unit needs at most three bytes in UTF-8, and a surrogate pair takes four for its
    // two units, so one call with this buffer is enough. The resize then cuts it to the length
    // written.
    std::string utf8(wide.size() * 3, '\0');
    utf8.resize(static_cast<size_t>(
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                            static_cast<int>(utf8.size()), nullptr, nullptr)));
    return utf8;
}

struct WaveFormat {
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSecond = 0;
    std::uint16_t bitsPerSample = 0;
};

// The format chunk of a RIFF WAVE file, when the file is one.
std::optional<WaveFormat> ReadWaveFormat(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // A RIFF file opens with 12 bytes: the tag, a four-byte size and the form type. The chunks
    // follow from offset 12.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return {};
    for (size_t chunk = 12; chunk + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + chunk + 4, 4);
        // A chunk has an eight-byte header, tag and size, before its body. At least 16 bytes of
        // body must be present, because the last field read ends there.
        if (bytes.compare(chunk, 4, "fmt ") == 0 && chunk + 8 + 16 <= bytes.size()) {
            WaveFormat format;
            // Offsets count from the chunk's start: channels at 8 + 2, sample rate at 8 + 4, bits
            // per sample at 8 + 14.
            std::memcpy(&format.channels, bytes.data() + chunk + 10, 2);
            std::memcpy(&format.samplesPerSecond, bytes.data() + chunk + 12, 4);
            std::memcpy(&format.bitsPerSample, bytes.data() + chunk + 22, 2);
            return format;
        }
        // Chunk bodies are padded to an even length that the size field leaves out: a body of 5
        // bytes advances by 8 + 5 + 1 = 14.
        chunk += 8 + size + (size & 1);
    }
    return {};
}

TEST(SpeechPlatform, TheSystemsPlatformGivesAConsistentWindow) {
    std::vector<Box> boxes;
    auto record = [&](HWND, const std::string& text, const std::string& caption, UINT flags) {
        boxes.push_back({text, caption, flags});
        return IDOK;
    };
    // The handler goes in with the start, because a missing platform is reported while the window
    // is being created.
    TForm1& form = StartMainWindow(record);
    forms::SetMessageBoxHandler(record);
    // No box during start-up counts as a platform being present, even one without voices.
    const bool platform = boxes.empty();
    const int voices = form.ComboBox2.Count();
    std::cout << "speech platform: "
              << (platform ? "present" : "start-up error \"" + Printable(boxes[0].text) + "\"")
              << ", " << voices << " voice(s)\n";
    for (int i = 0; i < voices; ++i) std::cout << "  " << Printable(form.ComboBox2.Item(i)) << "\n";

    EXPECT_EQ(form.ComboBox1.Count(), 36);
    if (platform) {
        EXPECT_EQ(form.ComboBox2.ItemIndex(), voices > 0 ? 0 : -1);
        EXPECT_EQ(form.ComboBox1.ItemIndex(), 24);
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Talvoren");
        EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
        EXPECT_EQ(voices, 0);
        EXPECT_EQ(form.ComboBox2.ItemIndex(), -1);
        // The failure ends the filling of the lists before a format is selected, although the
        // format names are already there.
        EXPECT_EQ(form.ComboBox1.ItemIndex(), -1);
    }
    if (voices == 0) {
        EXPECT_THROW(form.btn1Click(), std::runtime_error);
    }

    char directory[MAX_PATH];
    GetTempPathA(MAX_PATH, directory);
    const std::string wave = std::string(directory) + "talvoren-platform-test.wav";
    forms::SetFileDialogHandler(
        [&](const forms::FileDialogRequest&) { return std::optional(wave); });
    // Drops a start-up error, so that the one box expected below is the export's, whether it
    // reports success or failure.
    boxes.clear();
    form.RichEdit2.SetText("你好, 3.5");
    form.btn6.Click();
    ASSERT_EQ(boxes.size(), 1u);
    std::cout << "export: \"" << Printable(boxes[0].text) << "\"\n";
    // Depends on the voices and not on the platform, since a platform without voices cannot export
    // either.
    if (voices > 0) {
        EXPECT_EQ(boxes[0].text, "文本已成功转换为声音文件,并存放在" + wave);
        std::optional<WaveFormat> format = ReadWaveFormat(wave);
        ASSERT_TRUE(format);
        // These three values are what SAFT32kHz8BitMono stands for: one channel, 32 kHz, 8 bits.
        EXPECT_EQ(format->channels, 1);
        EXPECT_EQ(format->samplesPerSecond, 32000u);
        EXPECT_EQ(format->bitsPerSample, 8);
    } else {
        EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
        // A failed export must leave no file behind.
        EXPECT_EQ(GetFileAttributesA(wave.c_str()), INVALID_FILE_ATTRIBUTES);
    }

    DeleteFileA(wave.c_str());
    // Both handlers refer to locals of this test, so they are removed before it returns here.
    forms::SetFileDialogHandler({});
    forms::SetMessageBoxHandler({});
}

}  // namespace
