/*
 * Plays the speech platform for tests: once Install has run, holders connect to scripted voices
 * and streams that write every call into the script's shared log. Operations go through Record,
 * which logs first and then throws if the entry matches failOn. State kept beside the log, such as
 * the output, changes only after Record returns, so a failed call leaves it as it was.
 */
#include "speech/tests/ScriptedSpeech.h"

#include <fstream>
#include <memory>
#include <stdexcept>

#include "win/CodePage.h"

namespace {

class ScriptedStream final : public speech::FileStream {
public:
    explicit ScriptedStream(SpeechScript& script) : script_(script) {
        script_.Record(L"ConnectStream");
    }
    // Logs directly instead of through Record: a destructor must not throw, so a release cannot be
    // scripted to fail.
    ~ScriptedStream() override { script_.calls.push_back(L"ReleaseStream"); }

    void SetFormatType(int type) override {
        script_.Record(L"Format(" + std::to_wstring(type) + L")");
    }
    // Leaves a file as a platform that has begun writing one does.
    void Open(const std::string& fileName) override {
        script_.Record(L"Open(" + win::ToWide(fileName) + L")");
        std::ofstream(fileName, std::ios::binary) << "RIFF";
    }
    void Close() override { script_.Record(L"Close"); }

private:
    SpeechScript& script_;
};

class ScriptedVoice final : public speech::Voice {
public:
    explicit ScriptedVoice(SpeechScript& script) : script_(script) {
        // When this throws, the object was never constructed, so its destructor does not run and
        // no ReleaseVoice follows in the log.
        script_.Record(L"ConnectVoice");
        script_.output = L"default";
    }
    ~ScriptedVoice() override { script_.calls.push_back(L"ReleaseVoice"); }

    void SetEventInterests(int interests) override {
        script_.Record(L"EventInterests(" + std::to_wstring(interests) + L")");
    }
    std::vector<std::string> VoiceDescriptions() override {
        script_.Record(L"GetVoices");
        std::vector<std::string> descriptions;
        for (const std::wstring& voice : script_.voices)
            descriptions.push_back(win::FromWide(voice));
        return descriptions;
    }
    void SelectVoice(int index) override {
        script_.Record(L"Voice(" + std::to_wstring(index) + L")");
        // A bad index fails even with failOn empty, as the interface promises; -1 is what an empty
        // selection passes.
        if (index < 0 || index >= static_cast<int>(script_.voices.size()))
            throw std::runtime_error("没有这个语音");
    }
    void SetRate(int rate) override { script_.Record(L"Rate(" + std::to_wstring(rate) + L")"); }
    void SetVolume(int volume) override {
        script_.Record(L"Volume(" + std::to_wstring(volume) + L")");
    }
    void Speak(const std::wstring& text) override { script_.Record(L"Speak(" + text + L")"); }
    void Pause() override { script_.Record(L"Pause"); }
    void Resume() override { script_.Record(L"Resume"); }
    void SetAllowAudioOutputFormatChangesOnNextSet(bool allow) override {
        script_.Record(allow ? L"AllowFormatChanges(true)" : L"AllowFormatChanges(false)");
    }
    void SetAudioOutputStream(speech::FileStream&) override {
        script_.Record(L"AudioOutputStream");
        script_.output = L"stream";
    }
    void UseDefaultAudioOutput() override {
        script_.Record(L"DefaultAudioOutput");
        script_.output = L"default";
    }
    void WaitUntilDone() override { script_.Record(L"WaitUntilDone"); }

private:
    SpeechScript& script_;
};

}  // namespace

void SpeechScript::Install() {
    // Both factories and the objects they make refer to this script, so it must outlive them all.
    speech::SetPlatform({[this] { return std::make_unique<ScriptedVoice>(*this); },
                         [this] { return std::make_unique<ScriptedStream>(*this); }});
}

void SpeechScript::Record(const std::wstring& call) {
    calls.push_back(call);
    // Every string starts with the empty one, so without the first check an empty failOn would
    // fail every call.
    if (!failOn.empty() && call.starts_with(failOn)) throw std::runtime_error("语音平台出错");
}
