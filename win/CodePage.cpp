/*
 * Converts text with paired Win32 calls, the first measuring and the second filling a string of
 * that size, and answers lead-byte questions from a table.
 */
#include "win/CodePage.h"

#include <array>
#include <cstddef>

namespace win {

std::wstring ToWide(std::string_view text, UINT codePage) {
    // The API rejects a length of 0, so empty text returns early. A failed measuring call gives 0,
    // which makes the result an empty string.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    std::wstring wide(
        static_cast<size_t>(MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0)),
        L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

std::string FromWide(std::wstring_view text, UINT codePage) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    std::string bytes(static_cast<size_t>(WideCharToMultiByte(codePage, 0, text.data(), size,
                                                              nullptr, 0, nullptr, nullptr)),
                      '\0');
    WideCharToMultiByte(codePage, 0, text.data(), size, bytes.data(),
                        static_cast<int>(bytes.size()), nullptr, nullptr);
    return bytes;
}

bool IsSystemLeadByte(unsigned char byte) {
    // The initialiser runs once, on the first call, even with several threads; later calls only
    // index the 256 entries.
    static const std::array<bool, 256> leads = [] {
        std::array<bool, 256> table{};
        for (std::size_t value = 0; value < table.size(); ++value) {
            table[value] = IsDBCSLeadByte(static_cast<BYTE>(value)) != FALSE;
        }
        return table;
    }();
    return leads[byte];
}

}  // namespace win
