// The main window's speech controls against a scripted speech platform: what each control asks
// of the voice and the file stream, in which order, and what the user sees.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/tests/MainWindowFixture.h"
#include "forms/FileDialogs.h"
#include "speech/tests/ScriptedSpeech.h"
#include "win/CodePage.h"

namespace {

struct Box {
    std::string text;
    std::string caption;
    UINT flags;
};

// The element that reading aloud puts before the text; the export speaks without it.
const std::wstring kPrefix = L"<LANG LANGID=\"804\">";
const std::string kExported = "文本已成功转换为声音文件,并存放在";

// GetTempPathA ends its result with a backslash, so the name can be appended directly.
std::string TempFile(const char* name) {
    char directory[MAX_PATH];
    GetTempPathA(MAX_PATH, directory);
    return std::string(directory) + name;
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Moves a slider as the user's hand does: the window hears of it and runs the handler guarded.
void Slide(forms::TrackBar& slider, int position) {
    // TBM_SETPOS moves the thumb without notifying the parent, so the scroll message that a real
    // drag would cause is sent separately.
    SendMessageA(slider.Handle(), TBM_SETPOS, TRUE, position);
    SendMessageA(GetParent(slider.Handle()), WM_HSCROLL, SB_THUMBPOSITION,
                 reinterpret_cast<LPARAM>(slider.Handle()));
}

// All cases share one main window and one script, so whatever a case changes there must be undone
// by SetUp or by the case itself. The boxes, the dialog requests and the dialog answer belong to
// the fixture object, which googletest creates anew for each case.
class SpeechControlsTest : public ::testing::Test {
protected:
    static SpeechScript& Script() {
        static SpeechScript script;
        return script;
    }
    static TForm1& Form() { return *Form1; }
    static inline std::vector<std::wstring> startupCalls;
    static inline const std::vector<std::wstring> kVoices = {L"慧慧 - 中文(简体)",
                                                             L"Zira - English"};

    static void SetUpTestSuite() {
        // The voices and the platform must be in place before the window is created, because its
        // start-up already connects a voice and lists them.
        Script().voices = kVoices;
        Script().Install();
        StartMainWindow();
        // Takes the start-up log for the first case and leaves the script's log empty.
        startupCalls = std::exchange(Script().calls, {});
    }

    // Every case starts from the window's first state, with nothing connected.
    void SetUp() override {
        // Cleared before the sliders are reset: moving one calls the voice, and a failure left
        // over from the previous case would throw here.
        Script().failOn.clear();
        forms::SetMessageBoxHandler(
            [this](HWND, const std::string& text, const std::string& caption, UINT flags) {
                boxes.push_back({text, caption, flags});
                return IDOK;
            });
        forms::SetFileDialogHandler([this](const forms::FileDialogRequest& request) {
            requests.push_back(request);
            return answer;
        });
        // The resets run before the disconnects because a slider move can connect a voice. The log
        // is cleared last, since dropping a connected object adds a release entry to it.
        Form().trckbr1.SetPosition(10);
        Form().trckbr2.SetPosition(100);
        Form().ComboBox2.SetItemIndex(0);
        Form().SpVoice1.Disconnect();
        Form().SpFileStream1.Disconnect();
        Script().calls.clear();
    }
    void TearDown() override {
        // The handlers capture this fixture object, which is destroyed after the case, so they are
        // removed here.
        forms::SetMessageBoxHandler({});
        forms::SetFileDialogHandler({});
        DeleteFileA(wave.c_str());
    }

    std::vector<std::wstring> Calls() const { return Script().calls; }
    // Callers include the opening parenthesis in the name, so L"Voice(" finds the selections of a
    // voice and no other entry that merely begins with the same word.
    std::vector<std::wstring> CallsStartingWith(const std::wstring& name) const {
        std::vector<std::wstring> found;
        std::copy_if(Script().calls.begin(), Script().calls.end(), std::back_inserter(found),
                     [&](const std::wstring& call) { return call.starts_with(name); });
        return found;
    }
    static std::wstring Spoken(const std::wstring& text) { return L"Speak(" + text + L")"; }

    // Must stay declared before answer, which is initialized from it.
    const std::string wave = TempFile("talvoren-speech-test.wav");
    // What every file dialog returns: a path as if the user chose it, or nothing after reset(), as
    // if the user cancelled.
    std::optional<std::string> answer = wave;
    std::vector<Box> boxes;
    std::vector<forms::FileDialogRequest> requests;
};

TEST_F(SpeechControlsTest, StartUpListsTheVoicesAndSelectsTheFirstAndTheFormat) {
    EXPECT_EQ(startupCalls,
              (std::vector<std::wstring>{L"ConnectVoice", L"EventInterests(33790)", L"GetVoices"}));
    ASSERT_EQ(Form().ComboBox2.Count(), 2);
    EXPECT_EQ(Form().ComboBox2.Item(0), "慧慧 - 中文(简体)");
    EXPECT_EQ(Form().ComboBox2.Item(1), "Zira - English");

    // Nine rates with four sample layouts each make 36 names. Items 3 and 4 sit on either side of
    // the step from the first rate to the second, and item 24 is the export format, 28 - 4.
    ASSERT_EQ(Form().ComboBox1.Count(), 36);
    EXPECT_EQ(Form().ComboBox1.Item(0), "SAFT8kHz8BitMono");
    EXPECT_EQ(Form().ComboBox1.Item(3), "SAFT8kHz16BitStereo");
    EXPECT_EQ(Form().ComboBox1.Item(4), "SAFT11kHz8BitMono");
    EXPECT_EQ(Form().ComboBox1.Item(24), "SAFT32kHz8BitMono");
    EXPECT_EQ(Form().ComboBox1.Item(35), "SAFT48kHz16BitStereo");
    EXPECT_EQ(Form().ComboBox1.ItemIndex(), 24);
}

// Drives the real controls, with clicks and slider messages, to prove that each is wired to its
// operation; the cases below mostly call the handlers directly. The button order matters: stopping
// comes last, so there is a voice to release.
TEST_F(SpeechControlsTest, TheControlsRunTheirOperations) {
    Form().RichEdit2.SetText("");
    struct Case {
        forms::Button* button;
        std::wstring lastCall;
    } cases[] = {{&Form().btn1, Spoken(kPrefix)},
                 {&Form().btn2, L"Pause"},
                 {&Form().btn3, L"Resume"},
                 {&Form().btn4, L"ReleaseVoice"}};
    for (const Case& c : cases) {
        c.button->Click();
        EXPECT_EQ(Script().calls.back(), c.lastCall) << c.button->Text();
    }
    Slide(Form().trckbr1, 4);
    // The slider runs from 0 to 20 around a middle of 10, so position 4 is rate 4 - 10 = -6. The
    // volume slider's position is passed on unchanged.
    EXPECT_EQ(Script().calls.back(), L"Rate(-6)");
    Slide(Form().trckbr2, 50);
    EXPECT_EQ(Script().calls.back(), L"Volume(50)");

    // From here the user cancels both dialogs. The export button is clicked first, so requests[0]
    // is the save dialog and requests[1] the open dialog, and neither cancellation brings up a
    // message box.
    answer.reset();
    Form().btn6.Click();
    Form().btn5.Click();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_FALSE(requests[1].save);
    EXPECT_TRUE(boxes.empty());
}

// Each setting is expected three times: once from the slider move itself, once from reading aloud
// and once from the export, which both set it again before speaking.
TEST_F(SpeechControlsTest, SlidersSetRateAndVolumeWhenMovedReadingAndExporting) {
    struct Case {
        int position;
        // Both ends and the middle of the range. No position repeats the one before it, counting
        // the 10 from SetUp, so each one is a real move.
        int rate;
    } cases[] = {{0, -10}, {20, 10}, {10, 0}};
    for (const Case& c : cases) {
        Script().calls.clear();
        Form().trckbr1.SetPosition(c.position);
        Form().btn1Click();
        Form().btn6Click();
        const std::wstring rate = L"Rate(" + std::to_wstring(c.rate) + L")";
        EXPECT_EQ(CallsStartingWith(L"Rate("), (std::vector<std::wstring>{rate, rate, rate}))
            << c.position;
    }

    Script().calls.clear();
    Form().trckbr2.SetPosition(35);
    Form().btn1Click();
    Form().btn6Click();
    EXPECT_EQ(CallsStartingWith(L"Volume("), (std::vector<std::wstring>(3, L"Volume(35)")));
}

TEST_F(SpeechControlsTest, ReadingAloudMarksTheLanguageAndTheExportSpeaksTheTextAsItIs) {
    struct Case {
        const char* editor;
        std::wstring read;
        std::wstring exported;
    } cases[] = {
        {"3.5", kPrefix + L"3。5", L"3.5"},
        {"", kPrefix, L""},
        {"第一句.第二句...\r\n结束", kPrefix + L"第一句。第二句。。。\r\n结束",
         L"第一句.第二句...\r\n结束"},
    };
    for (const Case& c : cases) {
        Script().calls.clear();
        boxes.clear();
        Form().RichEdit2.SetText(c.editor);
        Form().btn1Click();
        Form().btn6Click();
        EXPECT_EQ(CallsStartingWith(L"Speak("),
                  (std::vector<std::wstring>{Spoken(c.read), Spoken(c.exported)}))
            << c.editor;
        // Only the export reports success, so reading aloud must have added no box.
        ASSERT_EQ(boxes.size(), 1u) << c.editor;
        EXPECT_EQ(boxes[0].text, kExported + wave);
    }
}

TEST_F(SpeechControlsTest, TheExportRunsItsStepsInOrderAndReportsTheFile) {
    Form().RichEdit2.SetText("你好");
    Form().btn6Click();
    const std::wstring open = L"Open(" + win::ToWide(wave) + L")";
    // The part common to every export. Format changes are disallowed before the stream is
    // assigned, so it keeps its own format, and the wait stands before the output is switched back
    // and the file closed, so the speech is complete by then.
    const std::vector<std::wstring> render = {L"AllowFormatChanges(false)",
                                              L"AudioOutputStream",
                                              L"Voice(0)",
                                              L"Rate(0)",
                                              L"Volume(100)",
                                              Spoken(L"你好"),
                                              L"WaitUntilDone",
                                              L"DefaultAudioOutput",
                                              L"Close"};
    // On the first export the stream is connected, formatted and opened before any voice is
    // connected.
    std::vector<std::wstring> first = {L"ConnectStream", L"Format(28)", open, L"ConnectVoice"};
    first.insert(first.end(), render.begin(), render.end());
    EXPECT_EQ(Calls(), first);
    EXPECT_TRUE(Exists(wave));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kExported + wave);
    EXPECT_EQ(boxes[0].caption, "Talvoren");
    EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_OK));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_EQ(requests[0].filter, "波形文件(*.wav)|*.wav");
    EXPECT_EQ(requests[0].defaultExt, ".wav");

    // The stream object stays for the window's life; the voice speaks aloud again.
    Script().calls.clear();
    Form().btn6Click();
    // The second export reuses both objects, so no connect entries appear, but the format is set
    // and the file opened again.
    std::vector<std::wstring> again = {L"Format(28)", open};
    again.insert(again.end(), render.begin(), render.end());
    EXPECT_EQ(Calls(), again);
    EXPECT_EQ(Script().output, L"default");
}

TEST_F(SpeechControlsTest, ACancelledSaveDialogChangesNothing) {
    answer.reset();
    Form().btn6Click();
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(Exists(wave));
    EXPECT_FALSE(Form().SpVoice1.Connected());
}

// Every failure here happens after Open has left a file on disk, so its absence afterwards proves
// that the export removed it. The case with an empty failOn fails through the voice index -1
// instead.
TEST_F(SpeechControlsTest, AFailedExportClosesTheStreamAndRemovesTheHalfFile) {
    struct Case {
        std::wstring failOn;
        int voiceIndex;
    } cases[] = {
        {L"AudioOutputStream", 0}, {L"", -1}, {L"Speak", 0}, {L"WaitUntilDone", 0}, {L"Close", 0}};
    for (const Case& c : cases) {
        Script().failOn = c.failOn;
        Script().calls.clear();
        boxes.clear();
        Form().ComboBox2.SetItemIndex(c.voiceIndex);
        // Click turns the exception into an error box; calling btn6Click directly would let it
        // reach the test.
        Form().btn6.Click();
        const std::wstring what = c.failOn.empty() ? L"no voice" : c.failOn;
        ASSERT_EQ(boxes.size(), 1u) << what;
        EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_OK | MB_ICONERROR)) << what;
        EXPECT_EQ(boxes[0].caption, "Talvoren");
        // Record logs before it throws, so Close is the last entry even in the case where Close
        // itself fails.
        EXPECT_EQ(Calls().back(), L"Close") << what;
        EXPECT_EQ(Script().output, L"default") << what;
        EXPECT_FALSE(Exists(wave)) << what;
    }
}

// The file is complete once the speech is done: a failed return to the speakers must not cost it.
TEST_F(SpeechControlsTest, AFinishedExportIsKeptWhenRestoringTheAudioOutputFails) {
    // This call comes after WaitUntilDone, so the speech is already in the file. The export must
    // swallow the failure, still close the stream and report success.
    Script().failOn = L"DefaultAudioOutput";
    Form().RichEdit2.SetText("你好");
    Form().btn6.Click();
    EXPECT_EQ(Calls().back(), L"Close");
    EXPECT_TRUE(Exists(wave));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kExported + wave);
}

TEST_F(SpeechControlsTest, StopReleasesTheVoiceAndTheNextUseGetsAFreshOneWithTheCurrentSettings) {
    Form().trckbr1.SetPosition(15);
    Form().trckbr2.SetPosition(40);
    Form().ComboBox2.SetItemIndex(1);
    Form().RichEdit2.SetText("再见");
    Form().btn1Click();
    Script().calls.clear();

    Form().btn4Click();
    Form().btn1Click();
    // The fresh voice starts with the platform's defaults, so everything is set again before
    // speaking: rate 15 - 10 = 5, volume 40 and the second voice.
    EXPECT_EQ(Calls(),
              (std::vector<std::wstring>{L"ReleaseVoice", L"ConnectVoice", L"Rate(5)",
                                         L"Volume(40)", L"Voice(1)", Spoken(kPrefix + L"再见")}));

    // A slider moved after a stop connects a voice at once.
    Form().btn4Click();
    Script().calls.clear();
    // Only the moved slider's setting is sent, 12 - 10 = 2; volume and voice wait for the next
    // reading or export.
    Form().trckbr1.SetPosition(12);
    EXPECT_EQ(Calls(), (std::vector<std::wstring>{L"ConnectVoice", L"Rate(2)"}));
}

TEST_F(SpeechControlsTest, ANewVoiceChoiceTakesEffectAtTheNextReadingOrExport) {
    // The list has no change handler: the choice is read when speech starts, which is why the
    // selection below logs nothing.
    EXPECT_FALSE(Form().ComboBox2.OnChange);
    Form().ComboBox2.SetItemIndex(1);
    EXPECT_TRUE(Calls().empty());
    Form().btn1Click();
    Form().btn6Click();
    EXPECT_EQ(CallsStartingWith(L"Voice("), (std::vector<std::wstring>{L"Voice(1)", L"Voice(1)"}));
}

TEST_F(SpeechControlsTest, WithoutASelectedVoiceReadingAloudFailsBeforeSpeaking) {
    Form().ComboBox2.SetItemIndex(-1);
    EXPECT_THROW(Form().btn1Click(), std::runtime_error);  // the read-only capture gets the error
    // The same failure through the button is caught and shown. The direct call above shows no box,
    // so exactly one is expected.
    Form().btn1.Click();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(CallsStartingWith(L"Speak(").empty());
}

TEST_F(SpeechControlsTest, APlatformWithoutVoicesStartsQuietlyWithAnEmptyList) {
    Script().voices.clear();
    Form().ComboBox2.Clear();
    // Deselects the format so that the 24 expected below can only come from FillVoiceList.
    Form().ComboBox1.SetItemIndex(-1);
    Form().FillVoiceList();
    EXPECT_EQ(Form().ComboBox2.Count(), 0);
    EXPECT_EQ(Form().ComboBox2.ItemIndex(), -1);
    EXPECT_EQ(Form().ComboBox1.ItemIndex(), 24);
    EXPECT_THROW(Form().btn1Click(), std::runtime_error);
    EXPECT_TRUE(CallsStartingWith(L"Speak(").empty());

    // The script and the window are shared, and SetUp does not refill the list, so the voices are
    // put back for the cases that follow.
    Script().voices = kVoices;
    Form().FillVoiceList();
}

TEST_F(SpeechControlsTest, WithoutAPlatformEveryControlReportsTheFailure) {
    Script().failOn = L"ConnectVoice";
    for (forms::Button* button : {&Form().btn1, &Form().btn2, &Form().btn3, &Form().btn6})
        button->Click();
    Slide(Form().trckbr1, 3);
    // Four buttons and one slider, each reporting its own failure once.
    ASSERT_EQ(boxes.size(), 5u);
    for (const Box& box : boxes) EXPECT_EQ(box.text, "语音平台出错");
    // The export opens its file before it connects the voice, so a file did exist and had to be
    // removed.
    EXPECT_FALSE(Exists(wave));
    EXPECT_FALSE(Form().SpVoice1.Connected());
}

TEST_F(SpeechControlsTest, OpeningATextFileLoadsItIntoTheEditor) {
    const std::string path = TempFile("talvoren-speech-test.txt");
    const std::string gbk = "第一行\r\n第二行 3.5";
    // Binary mode keeps the line break bytes as they are, so the editor's text can be compared
    // with the same string.
    std::ofstream(path, std::ios::binary) << gbk;
    answer = path;
    Form().RichEdit2.SetText("旧的");
    Form().btn5Click();
    EXPECT_EQ(Form().RichEdit2.Text(), gbk);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].save);
    EXPECT_EQ(requests[0].filter, "文本文件(*.txt)|*.txt");
    EXPECT_EQ(requests[0].defaultExt, ".txt");

    // A cancelled dialog must leave the editor's text alone.
    answer.reset();
    Form().RichEdit2.SetText("旧的");
    Form().btn5Click();
    EXPECT_EQ(Form().RichEdit2.Text(), "旧的");
    DeleteFileA(path.c_str());
    EXPECT_TRUE(Calls().empty());
}

// Last: the window is closed afterwards.
TEST_F(SpeechControlsTest, ClosingTheWindowReleasesTheVoiceFirst) {
    // SetUp left no voice connected; pausing connects one, so that closing has something to
    // release.
    Form().btn2Click();
    Script().calls.clear();
    forms::CloseAction action = forms::CloseAction::None;
    Form().FormClose(action);
    // Stops the case when the log is empty, because front() on an empty vector is undefined.
    ASSERT_FALSE(Calls().empty());
    EXPECT_EQ(Calls().front(), L"ReleaseVoice");
    EXPECT_FALSE(Form().SpVoice1.Connected());
}

}  // namespace
