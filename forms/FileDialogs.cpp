/*
 * Asks the user for a file or folder through the system's modal dialogs, unless a handler has been
 * set, which then answers instead. Each handler sits in a function-local static, shared by the
 * whole process and built on first use. A cancelled choice comes back as false or an empty
 * optional, and FileName changes only on success.
 */
#include "forms/FileDialogs.h"

#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace forms {

namespace {
FileDialogHandler& CurrentFileDialog() {
    static FileDialogHandler handler;
    return handler;
}
}  // namespace

void SetFileDialogHandler(FileDialogHandler handler) { CurrentFileDialog() = std::move(handler); }

bool FileDialog::Run(HWND owner, bool save) {
    if (auto& handler = CurrentFileDialog()) {
        std::optional<std::string> chosen = handler({owner, save, Filter, DefaultExt});
        if (chosen) FileName = *chosen;
        return chosen.has_value();
    }
    std::string filter = Filter;
    // `Text|*.txt` becomes `Text`, a zero, `*.txt`; the dialog reads such strings until an empty
    // one, so extra zeros close the list.
    std::replace(filter.begin(), filter.end(), '|', '\0');
    filter.append(2, '\0');
    // The dialog expects the extension without its dot: `.txt` goes in as `txt`.
    std::string extension = DefaultExt.starts_with(".") ? DefaultExt.substr(1) : DefaultExt;
    std::vector<char> name(32768, '\0');
    // Preselects the current name, cut to 32767 bytes so the buffer keeps its closing zero.
    std::copy_n(FileName.begin(), std::min(FileName.size(), name.size() - 1), name.begin());

    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | (save ? 0 : OFN_FILEMUSTEXIST);
    BOOL chosen = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    if (!chosen) return false;
    FileName = name.data();
    return true;
}

}  // namespace forms

namespace forms {

namespace {
FolderBrowserHandler& CurrentFolderBrowser() {
    static FolderBrowserHandler handler;
    return handler;
}

struct ItemListDeleter {
    void operator()(LPITEMIDLIST list) const { CoTaskMemFree(list); }
};
}  // namespace

std::optional<std::string> BrowseForFolder(const FolderBrowserRequest& request) {
    if (auto& handler = CurrentFolderBrowser()) return handler(request);
    char displayName[MAX_PATH + 1] = {};
    BROWSEINFOA info{};
    info.hwndOwner = request.owner;
    info.pszDisplayName = displayName;
    info.lpszTitle = request.title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    // The shell allocates the returned list and leaves freeing it to the caller; null means no
    // folder was chosen.
    std::unique_ptr<ITEMIDLIST, ItemListDeleter> chosen(SHBrowseForFolderA(&info));
    if (!chosen) return std::nullopt;
    char path[MAX_PATH + 1] = {};
    SHGetPathFromIDListA(chosen.get(), path);
    return std::string(path);
}

void SetFolderBrowserHandler(FolderBrowserHandler handler) {
    CurrentFolderBrowser() = std::move(handler);
}

}  // namespace forms
