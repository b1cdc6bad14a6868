#pragma once
// A speech platform that plays a script: it records every call to its voices and file streams
// in one log, in order, and fails the call the script names.
#include <string>
#include <vector>

#include "speech/Speech.h"

struct SpeechScript {
    std::vector<std::wstring> voices;  // descriptions, in enumeration order
    // Calls whose log entry starts with this text throw, after they are logged.
    std::wstring failOn;
    std::vector<std::wstring> calls;
    // Where the voice connected last renders its speech: L"default" or L"stream".
    std::wstring output = L"default";

    // Makes this script the platform of every holder that connects from now on.
    void Install();
    // Logs a call; throws when the script says it fails.
    void Record(const std::wstring& call);
};
