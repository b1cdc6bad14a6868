/*
 * Connects each holder to its platform object on first use, through an installed factory or else
 * the system's SAPI, and prepares the text the engine speaks. One process-wide Platform is
 * consulted at every connect, so SetPlatform reaches later connects and leaves objects already
 * held alone.
 */
#include "speech/Speech.h"

#include <utility>

#include "speech/Sapi.h"
#include "win/CodePage.h"

namespace speech {

namespace {

Platform& CurrentPlatform() {
    static Platform platform;
    return platform;
}

template <class Object>
std::unique_ptr<Object> Connect();

template <>
std::unique_ptr<Voice> Connect<Voice>() {
    auto& connect = CurrentPlatform().connectVoice;
    return connect ? connect() : ConnectSapiVoice();
}

template <>
std::unique_ptr<FileStream> Connect<FileStream>() {
    auto& connect = CurrentPlatform().connectFileStream;
    return connect ? connect() : ConnectSapiFileStream();
}

}  // namespace

void SetPlatform(Platform platform) { CurrentPlatform() = std::move(platform); }

template <class Object>
Object& Holder<Object>::operator*() {
    // When connecting throws, object_ stays empty and the next use tries again.
    if (!object_) object_ = Connect<Object>();
    return *object_;
}

template class Holder<Voice>;
template class Holder<FileStream>;

std::vector<std::string> AudioFormatNames() {
    std::vector<std::string> names;
    // The nesting puts each name at its enum value minus 4: "32" is rate 6, so SAFT32kHz8BitMono
    // lands at 6 * 4 + 0 = 24, value 28.
    for (const char* rate : {"8", "11", "12", "16", "22", "24", "32", "44", "48"})
        for (const char* sample : {"8BitMono", "8BitStereo", "16BitMono", "16BitStereo"})
            names.push_back(std::string("SAFT") + rate + "kHz" + sample);
    return names;
}

std::wstring EngineText(std::string_view ansiText) { return win::ToWide(ansiText); }

std::wstring ReadAloudText(std::string_view ansiText) {
    std::wstring text = EngineText(ansiText);
    for (wchar_t& c : text)
        if (c == L'.') c = L'\u3002';
    return L"<LANG LANGID=\"804\">" + text;
}

}  // namespace speech
