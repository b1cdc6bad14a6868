#pragma once
// The system's open and save file dialogs.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace forms {

class FileDialog {
public:
    // Filter as pairs "description|pattern|description|pattern".
    std::string Filter;
    // Extension added to a name typed without one, with or without its dot (".wav").
    std::string DefaultExt;
    std::string FileName;  // the chosen file after Execute returned true

    virtual ~FileDialog() = default;
    // Runs the dialog owned by `owner`; false when the user cancelled. A save dialog takes the
    // name of an existing file without asking: the caller replaces it.
    virtual bool Execute(HWND owner) = 0;

protected:
    bool Run(HWND owner, bool save);
};

class OpenDialog : public FileDialog {
public:
    bool Execute(HWND owner) override { return Run(owner, false); }
};

class SaveDialog : public FileDialog {
public:
    bool Execute(HWND owner) override { return Run(owner, true); }
};

struct FileDialogRequest {
    HWND owner;
    bool save;  // a save dialog; an open dialog otherwise
    std::string filter;
    std::string defaultExt;
};
// Stands in for the user in tests: the chosen file's full name, or nothing for a cancel.
// An empty handler restores the system's dialogs.
using FileDialogHandler = std::function<std::optional<std::string>(const FileDialogRequest&)>;
void SetFileDialogHandler(FileDialogHandler handler);

}  // namespace forms

namespace forms {

struct FolderBrowserRequest {
    HWND owner;
    std::string title;
};
// The system's folder browser (file-system folders only, the whole name space as root);
// returns the chosen folder's path, or nothing when the user cancelled.
std::optional<std::string> BrowseForFolder(const FolderBrowserRequest& request);
// Stands in for the user in tests; an empty handler restores the system's dialog.
using FolderBrowserHandler = std::function<std::optional<std::string>(const FolderBrowserRequest&)>;
void SetFolderBrowserHandler(FolderBrowserHandler handler);

}  // namespace forms
