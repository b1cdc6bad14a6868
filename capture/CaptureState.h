#pragma once
// What every capture path shares: the save directory and the current capture. Read and
// written on the interface thread only.
#include <memory>
#include <string>

inline std::string SaveDirectory;
inline std::string CurrentTitle;     // base name of the current capture's file
inline std::string CurrentFilePath;  // SaveDirectory + "\" + CurrentTitle + extension

// What a text-save worker gets: its own copy, so a later drop never changes what it writes.
// Paths are carried whole. The text is the captured one, never changed, shared with the boxes
// that hold it; its lines are ended by CR LF where it is written or sent.
struct TMsgRecord2 {
    std::string Path;
    std::shared_ptr<const std::string> Text;
};
inline TMsgRecord2 TextSaveRequest;
inline std::string LinkSaveUrl;

// Every path built for a capture starts here: with no directory yet, the drive root.
inline void EnsureSaveDirectory() {
    if (SaveDirectory.empty()) SaveDirectory = "c:\\";
}
