/*
 * Holds at most one open key below a fixed root, and both reading and writing act on the key that
 * OpenKey opened last. Without an open key a read gives an empty string, whereas a write throws.
 */
#include "win/Registry.h"

#include <stdexcept>
#include <vector>

namespace win {

bool Registry::OpenKey(const std::string& path, bool create) {
    // Closing first means that a failed open leaves no key at all, not the earlier one.
    CloseKey();
    LONG status = create ? RegCreateKeyExA(root_, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                           nullptr, &key_, nullptr)
                         : RegOpenKeyExA(root_, path.c_str(), 0, KEY_READ | KEY_WRITE, &key_);
    // A key opened this way still makes OpenKey return true, but WriteString on it throws.
    if (status != ERROR_SUCCESS && !create)
        status =
            RegOpenKeyExA(root_, path.c_str(), 0, KEY_READ, &key_);  // read-only is enough to read
    if (status != ERROR_SUCCESS) key_ = nullptr;
    return key_ != nullptr;
}

void Registry::CloseKey() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
}

std::string Registry::ReadString(const std::string& name) const {
    if (!key_) return {};
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    // The spare zero byte ends the text even when the value was stored without a terminator; the
    // second query may fill only `size` bytes.
    std::vector<char> data(size + 1, '\0');
    if (RegQueryValueExA(key_, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                         &size) != ERROR_SUCCESS)
        return {};
    return data.data();
}

void Registry::WriteString(const std::string& name, const std::string& value) {
    // The size passed counts the closing zero: 3 bytes for "ab".
    if (!key_ ||
        RegSetValueExA(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS)
        throw std::runtime_error("无法写入注册表值 " + name);
}

}  // namespace win
