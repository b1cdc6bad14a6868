#pragma once
// Where captures are saved, as the registry remembers it.
#include <string>

// The current user's desktop folder from the shell-folders key, or empty.
std::string DesktopPath();
// The stored save directory: the per-user value, else the machine-wide one (an existing key
// without the value gives empty), else the desktop.
std::string LoadSaveDirectory();
// Stores the directory machine-wide (best effort: it needs administrator rights) and for the
// current user, where a program without those rights can keep it. Failures are silent.
void StoreSaveDirectory(const std::string& directory);
