/*
 * Keeps no file open and caches nothing: each call hands the stored path to the Windows profile
 * functions. ReadString and Sections grow their buffer until the answer fits, and ReadInteger
 * parses what ReadString returns.
 */
#include "win/IniFile.h"

#include <windows.h>

#include <stdexcept>
#include <vector>

#include "base/IntText.h"

namespace win {

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& fallback) const {
    std::vector<char> buffer(2048);
    for (;;) {
        // A cut value comes back as size - 1 characters, so 2047 from the first 2048-byte buffer
        // means another try, while 2046 is surely whole.
        DWORD length =
            GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer.data(),
                                     static_cast<DWORD>(buffer.size()), path_.c_str());
        if (length + 1 < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);  // the value was cut: ask again with more room
    }
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int fallback) const {
    return StrToIntDef(ReadString(section, key, ""), fallback);
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
    if (!WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), path_.c_str()))
        throw std::runtime_error("无法写入文件 " + path_);
}

std::vector<std::string> IniFile::Sections() const {
    std::vector<char> buffer(4096);
    DWORD length;
    // A cut list returns size - 2, because two zeros end it: 4094 out of 4096 asks again.
    while ((length = GetPrivateProfileSectionNamesA(
                buffer.data(), static_cast<DWORD>(buffer.size()), path_.c_str())) +
               2 >=
           buffer.size())
        buffer.resize(buffer.size() * 2);
    std::vector<std::string> sections;
    // The names lie end to end, each closed by its own zero, and an empty one marks the end of the
    // list.
    for (const char* p = buffer.data(); *p; p += sections.back().size() + 1)
        sections.emplace_back(p);
    return sections;
}

}  // namespace win
