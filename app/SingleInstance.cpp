/*
 * The mutex's existence, not its ownership, marks a running copy; instance keeps its handle open.
 */
#include "app/SingleInstance.h"

#include <windows.h>

namespace {
constexpr char kMutexName[] = "Program   Run   Once   Test";
HANDLE instance = nullptr;
}  // namespace

bool AcquireSingleInstance() {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, kMutexName);
    // Any other error, even one that leaves mutex null, counts as first.
    const bool first = GetLastError() != ERROR_ALREADY_EXISTS;
    if (first) {
        instance = mutex;
    } else if (mutex) {
        CloseHandle(mutex);
    }
    return first;
}

void ReleaseSingleInstance() {
    // Null when creation failed or after an earlier release.
    if (instance) CloseHandle(instance);
    instance = nullptr;
}
