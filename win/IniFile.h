#pragma once
// INI files through the system's profile functions.
#include <string>
#include <vector>

namespace win {

class IniFile {
public:
    explicit IniFile(std::string path) : path_(std::move(path)) {}
    const std::string& Path() const { return path_; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& fallback) const;
    // Decimal, or hexadecimal behind "$" or "0x"; anything else gives the fallback.
    int ReadInteger(const std::string& section, const std::string& key, int fallback) const;
    // Creates the file and the section when needed; throws an error naming the file when it
    // cannot be written.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    // Section names in file order.
    std::vector<std::string> Sections() const;

private:
    std::string path_;
};

}  // namespace win
