#pragma once
// Registry access for the program's few settings: one open key at a time, closed on
// destruction.
#include <windows.h>

#include <string>

namespace win {

class Registry {
public:
    explicit Registry(HKEY root) : root_(root) {}
    ~Registry() { CloseKey(); }
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Opens `path` below the root, creating it when `create`; false when that fails.
    bool OpenKey(const std::string& path, bool create);
    void CloseKey();
    // A missing value reads as empty.
    std::string ReadString(const std::string& name) const;
    // Stores a REG_SZ value; throws when the key is not open or the write fails.
    void WriteString(const std::string& name, const std::string& value);

private:
    HKEY root_;
    HKEY key_ = nullptr;
};

}  // namespace win
