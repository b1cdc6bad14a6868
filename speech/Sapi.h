#pragma once
// The system's SAPI 5 automation objects behind the speech interface.
#include <memory>

#include "speech/Speech.h"

namespace speech {

// SpVoice and SpFileStream, running instances first; throw when the system has none.
std::unique_ptr<Voice> ConnectSapiVoice();
std::unique_ptr<FileStream> ConnectSapiFileStream();

}  // namespace speech
