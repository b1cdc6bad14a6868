#pragma once
// Read-aloud and WAV export through the system's text-to-speech platform (SAPI 5 automation:
// SpVoice and SpFileStream), behind an interface that keeps COM out of the windows.
// Every failure of the platform is thrown as std::runtime_error with a short message for the
// user; the object that failed stays usable.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace speech {

// SpeechVoiceEvents: every event of the voice.
constexpr int SVEAllEvents = 33790;
// SpeechAudioFormatType of the WAV export: PCM, 32 kHz, 8 bits per sample, one channel.
constexpr int SAFT32kHz8BitMono = 28;

class FileStream;

// A voice object of the platform. Rate, volume, chosen voice, output and pause live in it
// and are lost with it.
class Voice {
public:
    virtual ~Voice() = default;
    virtual void SetEventInterests(int interests) = 0;
    // The descriptions of all voices, in the platform's order (the same on every call).
    virtual std::vector<std::string> VoiceDescriptions() = 0;
    // Speaks from now on with the voice at `index` of a fresh enumeration; throws for an index
    // outside it, -1 included.
    virtual void SelectVoice(int index) = 0;
    virtual void SetRate(int rate) = 0;      // -10 to 10, also for speech under way
    virtual void SetVolume(int volume) = 0;  // 0 to 100, also for speech under way
    // Queues the text behind speech under way and returns at once. No markup flag is given:
    // the platform decides by itself whether the text holds markup.
    virtual void Speak(const std::wstring& text) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // false: the next output assignment keeps the output's own format.
    virtual void SetAllowAudioOutputFormatChangesOnNextSet(bool allow) = 0;
    // Renders later speech into the stream, which must come from the same platform.
    virtual void SetAudioOutputStream(FileStream& stream) = 0;
    // Renders later speech on the default audio output again, as a fresh voice does.
    virtual void UseDefaultAudioOutput() = 0;
    // Returns once all queued speech has been rendered.
    virtual void WaitUntilDone() = 0;
};

// A file stream of the platform, which writes a WAV file.
class FileStream {
public:
    virtual ~FileStream() = default;
    virtual void SetFormatType(int speechAudioFormatType) = 0;
    // Creates the file for writing, replacing a file of that name.
    virtual void Open(const std::string& fileName) = 0;
    // Completes and closes the file.
    virtual void Close() = 0;
};

// Where the holders get their objects from: the system's SAPI unless tests stand in for it.
struct Platform {
    std::function<std::unique_ptr<Voice>()> connectVoice;
    std::function<std::unique_ptr<FileStream>()> connectFileStream;
};
// Replaces the system's platform; a Platform with empty functions restores it.
void SetPlatform(Platform platform);

// Holds at most one platform object. Every use connects it first when none is held: a running
// instance of the class when the system has one, otherwise a new one; this throws when the
// platform cannot give one.
template <class Object>
class Holder {
public:
    Object& operator*();
    Object* operator->() { return &**this; }
    // Drops the object; the next use connects a fresh one with the platform's defaults.
    void Disconnect() noexcept { object_.reset(); }
    bool Connected() const { return object_ != nullptr; }

private:
    std::unique_ptr<Object> object_;
};

using TSpVoice = Holder<Voice>;
using TSpFileStream = Holder<FileStream>;

// The names of the SpeechAudioFormatType values 4 to 39 ("SAFT8kHz8BitMono" to
// "SAFT48kHz16BitStereo"), in the order of their values.
std::vector<std::string> AudioFormatNames();

// Text in the system ANSI code page as the engine takes it: UTF-16.
std::wstring EngineText(std::string_view ansiText);
// What reading aloud speaks: every "." as "。", behind an unclosed element that marks the text
// as Chinese of the PRC.
std::wstring ReadAloudText(std::string_view ansiText);

}  // namespace speech
