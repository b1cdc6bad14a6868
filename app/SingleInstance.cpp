#include "app/SingleInstance.h"

#include <windows.h>

namespace {
constexpr char kMutexName[] = "Program   Run   Once   Test";
}

bool AcquireSingleInstance() {
    // The handle is never closed: the system releases it when the process ends.
    CreateMutexA(nullptr, FALSE, kMutexName);
    return GetLastError() != ERROR_ALREADY_EXISTS;
}
