#pragma once
// The clock of the Windows benchmarks: <chrono> does not build with the GBK execution character
// set, and the performance counter will do.
#include <windows.h>

inline double NowMs() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}
