/*
 * Implements the Voice and FileStream interfaces on top of the SAPI automation objects. Both
 * wrappers get their COM object from ConnectRunningOrNew, which first makes COM ready on the
 * calling thread. Text passes through Bstr on its way in and out, and failed calls become a
 * std::runtime_error that carries a message and the HRESULT.
 */
#include "speech/Sapi.h"

#include <windows.h>
#include <oleauto.h>
#include <sapi.h>
#include <wrl/client.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "win/CodePage.h"

namespace speech {

namespace {

using Microsoft::WRL::ComPtr;

// Appends the code in hexadecimal: E_INVALIDARG gives " (0x80070057)". That is 13 characters and
// the terminator, well within the buffer.
[[noreturn]] void Fail(const char* failure, HRESULT result) {
    char code[24];
    std::snprintf(code, sizeof code, " (0x%08lX)", static_cast<unsigned long>(result));
    throw std::runtime_error(failure + std::string(code));
}

// Success codes other than S_OK, such as S_FALSE, pass as well.
void Check(HRESULT result, const char* failure) {
    if (FAILED(result)) Fail(failure, result);
}

// Keeps COM ready on the calling thread for as long as the thread runs; the program's own
// initialisation, when it came first, is simply counted once more.
void EnsureComOnThisThread() {
    struct Apartment {
        // Returns S_FALSE when the thread was already initialised in this mode. That counts as
        // success and needs its own CoUninitialize; a failure, such as a thread in another mode,
        // must not be balanced.
        HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ~Apartment() {
            if (SUCCEEDED(result)) CoUninitialize();
        }
    };
    thread_local Apartment apartment;
}

// Owns one BSTR. Copying is disabled because two owners would free the same string twice.
class Bstr {
public:
    explicit Bstr(const std::wstring& text)
        : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
        if (!value_) throw std::runtime_error("内存不足");
    }
    Bstr() = default;
    // SysFreeString accepts null, so an unfilled Bstr needs no check.
    ~Bstr() { SysFreeString(value_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR get() const { return value_; }
    BSTR* put() { return &value_; }  // for an out-parameter of an empty Bstr
    // Uses the stored length, so embedded null characters survive; a null BSTR has length 0.
    std::wstring_view view() const { return {value_, SysStringLen(value_)}; }

private:
    BSTR value_ = nullptr;
};

// A running instance of the class when the system has registered one, otherwise a new one.
template <class Interface>
ComPtr<Interface> ConnectRunningOrNew(REFCLSID type, const char* failure) {
    EnsureComOnThisThread();
    ComPtr<IUnknown> running;
    ComPtr<Interface> object;
    // A running instance counts only if it also offers the wanted interface; otherwise a new
    // object is created.
    if (SUCCEEDED(GetActiveObject(type, nullptr, &running)) && SUCCEEDED(running.As(&object)))
        return object;
    Check(CoCreateInstance(type, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                           IID_PPV_ARGS(&object)),
          failure);
    return object;
}

class SapiFileStream final : public FileStream {
public:
    SapiFileStream()
        : stream_(ConnectRunningOrNew<ISpeechFileStream>(__uuidof(SpFileStream),
                                                         "无法创建语音文件流")) {}

    ISpeechFileStream* get() const { return stream_.Get(); }

    void SetFormatType(int type) override {
        ComPtr<ISpeechAudioFormat> format;
        Check(stream_->get_Format(&format), "无法设置声音文件格式");
        // The type is set on the format object that the stream hands out.
        Check(format->put_Type(static_cast<SpeechAudioFormatType>(type)), "无法设置声音文件格式");
    }

    void Open(const std::string& fileName) override {
        Bstr name(win::ToWide(fileName));
        // This mode creates the file, or replaces one that already exists.
        Check(stream_->Open(name.get(), SSFMCreateForWrite, VARIANT_FALSE), "无法创建声音文件");
    }

    void Close() override { Check(stream_->Close(), "无法完成声音文件"); }

private:
    ComPtr<ISpeechFileStream> stream_;
};

class SapiVoice final : public Voice {
public:
    SapiVoice()
        : voice_(ConnectRunningOrNew<ISpeechVoice>(__uuidof(SpVoice), "无法创建语音对象")) {}

    void SetEventInterests(int interests) override {
        Check(voice_->put_EventInterests(static_cast<SpeechVoiceEvents>(interests)),
              "无法设置语音事件");
    }

    // A position in the result is the index that SelectVoice expects.
    std::vector<std::string> VoiceDescriptions() override {
        ComPtr<ISpeechObjectTokens> voices = Voices();
        long count = 0;
        Check(voices->get_Count(&count), "无法列出语音");
        std::vector<std::string> descriptions;
        for (long i = 0; i < count; ++i) {
            Bstr description;
            Check(Item(*voices.Get(), i)->GetDescription(0, description.put()), "无法列出语音");
            descriptions.push_back(win::FromWide(description.view()));
        }
        return descriptions;
    }

    void SelectVoice(int index) override {
        // Fetches the list again, so an index taken from VoiceDescriptions fits only while the
        // installed voices stay the same.
        ComPtr<ISpeechObjectToken> token = Item(*Voices().Get(), index);
        Check(voice_->putref_Voice(token.Get()), "无法设置语音");
    }

    void SetRate(int rate) override { Check(voice_->put_Rate(rate), "无法设置语速"); }
    void SetVolume(int volume) override { Check(voice_->put_Volume(volume), "无法设置音量"); }

    void Speak(const std::wstring& text) override {
        Bstr spoken(text);
        long streamNumber = 0;
        // Returns once the text is queued, not when it has been spoken; WaitUntilDone waits for
        // the end.
        Check(voice_->Speak(spoken.get(), SVSFlagsAsync, &streamNumber), "朗读失败");
    }

    void Pause() override { Check(voice_->Pause(), "无法暂停朗读"); }
    void Resume() override { Check(voice_->Resume(), "无法继续朗读"); }

    void SetAllowAudioOutputFormatChangesOnNextSet(bool allow) override {
        Check(voice_->put_AllowAudioOutputFormatChangesOnNextSet(allow ? VARIANT_TRUE
                                                                       : VARIANT_FALSE),
              "无法设置语音输出");
    }

    void SetAudioOutputStream(FileStream& stream) override {
        // Needs a stream made by ConnectSapiFileStream; another FileStream type makes the cast
        // throw std::bad_cast.
        Check(voice_->putref_AudioOutputStream(dynamic_cast<SapiFileStream&>(stream).get()),
              "无法设置语音输出");
    }

    // As a fresh voice: format changes allowed, and no output object, which means the default one.
    void UseDefaultAudioOutput() override {
        // Has to come first, because the flag acts on the next output that is set.
        SetAllowAudioOutputFormatChangesOnNextSet(true);
        Check(voice_->putref_AudioOutput(nullptr), "无法设置语音输出");
    }

    void WaitUntilDone() override {
        VARIANT_BOOL done = VARIANT_FALSE;
        // -1 waits without a time limit, so done needs no check afterwards.
        Check(voice_->WaitUntilDone(-1, &done), "等待朗读结束失败");
    }

private:
    ComPtr<ISpeechObjectTokens> Voices() {
        Bstr none(L"");
        ComPtr<ISpeechObjectTokens> voices;
        Check(voice_->GetVoices(none.get(), none.get(), &voices), "无法列出语音");
        return voices;
    }

    static ComPtr<ISpeechObjectToken> Item(ISpeechObjectTokens& voices, long index) {
        ComPtr<ISpeechObjectToken> token;
        HRESULT result = voices.Item(index, &token);
        // A success code without a token is treated as a bad index, so callers never get a null
        // pointer.
        if (FAILED(result) || !token)
            Fail("找不到所选的语音", FAILED(result) ? result : E_INVALIDARG);
        return token;
    }

    ComPtr<ISpeechVoice> voice_;
};

}  // namespace

// The calling thread's COM apartment closes when that thread ends, so release the object before
// then.
std::unique_ptr<Voice> ConnectSapiVoice() { return std::make_unique<SapiVoice>(); }
std::unique_ptr<FileStream> ConnectSapiFileStream() { return std::make_unique<SapiFileStream>(); }

}  // namespace speech
