// A drag source for checks of real system drags: a small window that, when pressed, starts a
// drag offering the formats given on the command line, in that order.
//
// Usage: DragSource.exe [--title NAME] [--at X,Y] [--size W,H] [--effects N] [--timeout S]
//                       FORMAT=KIND:VALUE...
//   FORMAT  CF_TEXT, CF_UNICODETEXT, or any registered name ("UniformResourceLocator",
//           "HTML Format"...), each offered as a memory block (TYMED_HGLOBAL).
//   KIND    text: VALUE itself; hex: bytes as hex digits; file: the bytes of the file VALUE.
//           Text becomes ANSI (the system code page) for 8-bit formats and UTF-16 for
//           CF_UNICODETEXT; hex and file bytes are kept as they are for 8-bit formats (GBK or
//           UTF-8 alike) and read as UTF-8 for CF_UNICODETEXT. A terminating zero is added.
// Prints "drop effect=N" (exit code N, the effect the target left) or "cancel" (exit 16) when
// the drag ends; "timeout" (exit 17) when no drag has started in time (default 30 s); exit 18
// for a wrong command line.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "dropole/ComRef.h"
#include "dropole/tests/TestWindow.h"

namespace {

// A drop returns its effect as the exit code: 1 for copy, 2 for move, 4 for link and at most 7 for
// the three together, so codes from 16 up cannot be mistaken for one of these.
constexpr int kCancelled = 16, kTimedOut = 17, kBadCommandLine = 18;

struct Options {
    std::string title = "DragSource";
    int x = 100, y = 100, width = 120, height = 80;
    // The effects offered to DoDragDrop as a bit set; --effects replaces the whole set, so 1
    // offers copy alone.
    DWORD effects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    UINT timeoutSeconds = 30;
};

struct Format {
    // The entry as a target sees it when it enumerates the formats.
    FORMATETC format;
    // The full content of the block, terminating zero included, so it has at least one byte.
    std::string bytes;
};

// Asks for the size first, then converts into a string of that size. The explicit length keeps
// inner zeros and adds no terminator to the result.
std::string Narrow(const std::wstring& text, UINT codePage) {
    // The API fails for a length of zero, so empty text is answered here.
    if (text.empty()) return {};
    const int length = int(text.size());
    const int size =
        WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string narrow(size, '\0');
    WideCharToMultiByte(codePage, 0, text.data(), length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

// The counterpart of Narrow, with the same two calls and the same early answer for empty text.
std::wstring Widen(const std::string& text, UINT codePage) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size, L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), wide.data(), size);
    return wide;
}

// Turns each pair of digits into one byte: "C4E3" gives 0xC4, 0xE3. What stoi throws for a pair
// that is no number ends in main's handler, as the odd length does.
std::string FromHex(const std::string& hex) {
    if (hex.size() % 2) throw std::invalid_argument("odd number of hex digits");
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string FileBytes(const std::wstring& path) {
    // Binary mode keeps CR LF and 0x1A bytes as they stand in the file. The path goes through the
    // ANSI code page because the stream is opened with a narrow name.
    std::ifstream file(Narrow(path, CP_ACP), std::ios::binary);
    if (!file) throw std::invalid_argument("cannot read " + Narrow(path, CP_UTF8));
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// FORMAT=KIND:VALUE
Format ParseFormat(const std::wstring& argument) {
    const auto equals = argument.find(L'='), colon = argument.find(L':', equals);
    if (equals == std::wstring::npos || colon == std::wstring::npos)
        throw std::invalid_argument("FORMAT=KIND:VALUE");
    const std::string name = Narrow(argument.substr(0, equals), CP_ACP);
    const std::wstring kind = argument.substr(equals + 1, colon - equals - 1);
    const std::wstring value = argument.substr(colon + 1);
    // The two standard names map to their fixed numbers. Another name is registered, which yields
    // the same number in every program that registers it, so the target recognises the format.
    const UINT cf = name == "CF_TEXT"          ? CF_TEXT
                    : name == "CF_UNICODETEXT" ? CF_UNICODETEXT
                                               : RegisterClipboardFormatA(name.c_str());
    const bool unicode = cf == CF_UNICODETEXT;

    // Both forms are prepared, UTF-16 in text and 8-bit in bytes; the format decides below which
    // one is offered.
    std::wstring text;
    std::string bytes;
    if (kind == L"text") {
        text = value;
        bytes = Narrow(value, CP_ACP);
    } else if (kind == L"hex" || kind == L"file") {
        bytes = kind == L"hex" ? FromHex(Narrow(value, CP_ACP)) : FileBytes(value);
        // Needed only for CF_UNICODETEXT; for an 8-bit format the raw bytes are offered and this
        // reading is dropped.
        text = Widen(bytes, CP_UTF8);
    } else {
        throw std::invalid_argument("unknown kind");
    }
    // The zero is added before the size is taken: "ab" becomes 3 units and so 6 bytes for
    // CF_UNICODETEXT, but 3 bytes for an 8-bit format.
    if (unicode) {
        text += L'\0';
        bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    } else {
        bytes += '\0';
    }
    // No target device, the content aspect and index -1 for the whole data: the usual entry for a
    // plain memory block.
    return {{static_cast<CLIPFORMAT>(cf), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, bytes};
}

// Serves both --at and --size: "120,80" gives {120, 80}. A missing comma or number throws, and
// main answers with exit 18.
std::pair<int, int> ParsePair(const std::wstring& value) {
    const auto comma = value.find(L',');
    if (comma == std::wstring::npos) throw std::invalid_argument("X,Y");
    return {std::stoi(value.substr(0, comma)), std::stoi(value.substr(comma + 1))};
}

// Fills options and collects the formats in the order given, which is the order EnumFormatEtc
// later reports.
void ParseCommandLine(Options& options, std::vector<Format>& formats) {
    int count = 0;
    // The wide command line keeps characters that the ANSI arguments of main could not hold, which
    // matters for CF_UNICODETEXT values.
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    // Copied so that the system's block can be freed at once, before a parse error can throw past
    // it.
    const std::vector<std::wstring> argv(args, args + count);
    LocalFree(args);
    for (int i = 1; i < count; ++i) {
        const std::wstring& arg = argv[i];
        // An option in last place has no value and so falls through to ParseFormat, which throws
        // because there is no equals sign in it.
        const bool hasValue = i + 1 < count;
        if (arg == L"--title" && hasValue)
            options.title = Narrow(argv[++i], CP_ACP);
        else if (arg == L"--at" && hasValue)
            std::tie(options.x, options.y) = ParsePair(argv[++i]);
        else if (arg == L"--size" && hasValue)
            std::tie(options.width, options.height) = ParsePair(argv[++i]);
        else if (arg == L"--effects" && hasValue)
            options.effects = std::stoul(argv[++i]);
        else if (arg == L"--timeout" && hasValue)
            options.timeoutSeconds = std::stoul(argv[++i]);
        else
            formats.push_back(ParseFormat(arg));
    }
    if (formats.empty()) throw std::invalid_argument("no format given");
}

// IUnknown of an object with one interface, deleted with its last reference.
template <class Interface>
class Unknown : public Interface {
public:
    // Release deletes through this base class, so the destructor must be virtual for SourceData's
    // formats to be freed.
    virtual ~Unknown() = default;
    // A refused interface sets the pointer to null; a granted one is counted, since the caller
    // must release it.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        *object = iid == IID_IUnknown || iid == __uuidof(Interface) ? static_cast<Interface*>(this)
                                                                    : nullptr;
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // A plain counter without locking: the references must be taken and given back on one thread.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied first because the member is gone once the object has deleted itself.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    // Starts at 1 for the creator, which is why main and RunDrag adopt the new object instead of
    // adding a reference.
    ULONG references_ = 1;
};

// The offered data: a memory block per format, copied for each request.
class SourceData final : public Unknown<IDataObject> {
public:
    explicit SourceData(std::vector<Format> formats) : formats_(std::move(formats)) {}

    // Hands out a fresh block for each request, so a target may change or free what it got without
    // touching the offered bytes.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        const Format* offered = Find(*format);
        if (!offered) return DV_E_FORMATETC;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, offered->bytes.size());
        if (!block) return E_OUTOFMEMORY;
        std::copy(offered->bytes.begin(), offered->bytes.end(),
                  static_cast<char*>(GlobalLock(block)));
        GlobalUnlock(block);
        *medium = {};
        // The medium was cleared first, so pUnkForRelease is null and ReleaseStgMedium frees the
        // block itself: ownership passes to the receiver.
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    // Uses the same lookup as GetData, so a format approved here is refused there only when memory
    // runs out.
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        return Find(*format) ? S_OK : DV_E_FORMATETC;
    }
    // The output's ptd has to be null even when the call is not implemented.
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override {
        if (direction != DATADIR_GET) return E_NOTIMPL;
        std::vector<FORMATETC> entries;
        for (const Format& f : formats_) entries.push_back(f.format);
        // The array is local, so the enumerator has to work on its own copy after this returns.
        return SHCreateStdEnumFmtEtc(UINT(entries.size()), entries.data(), formats);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }

private:
    // The medium is tested as a bit, so a request for a memory block or a stream matches too. With
    // a format offered twice the first entry wins. The pointer stays valid because formats_ does
    // not change after construction.
    const Format* Find(const FORMATETC& format) const {
        for (const Format& f : formats_)
            if (f.format.cfFormat == format.cfFormat && (format.tymed & TYMED_HGLOBAL) &&
                format.dwAspect == DVASPECT_CONTENT)
                return &f;
        return nullptr;
    }
    std::vector<Format> formats_;
};

// Drops when the left button is released, cancels on Escape.
class Source final : public Unknown<IDropSource> {
public:
    // Escape is tested first, so it cancels even while the button is held or just as it is
    // released.
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
        if (escape) return DRAGDROP_S_CANCEL;
        return keys & MK_LBUTTON ? S_OK : DRAGDROP_S_DROP;
    }
    // Leaves the cursors to OLE, which picks them by the effect the target reports.
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

// What main shares with the window procedure: the data to offer, the allowed effects and the
// result.
struct Drag {
    ComRef<SourceData> data;
    DWORD effects;
    // Starts as the timeout code, so the timer branch need not set it; only a drag that has run
    // replaces it.
    int exitCode = kTimedOut;
};
// The window procedure has no other way to reach main's state; set before the window exists, so
// that no message finds it null.
Drag* theDrag = nullptr;

// Blocks until the drag is over, as DoDragDrop runs its own message loop.
int RunDrag(Drag& drag) {
    const auto source = ComRef<Source>::Adopt(new Source);
    DWORD effect = DROPEFFECT_NONE;
    const HRESULT result = DoDragDrop(drag.data.get(), source.get(), drag.effects, &effect);
    if (result == DRAGDROP_S_DROP) {
        std::printf("drop effect=%lu\n", effect);
        return static_cast<int>(effect);
    }
    // A failure prints its HRESULT but shares exit code 16 with a cancelled drag, so only the
    // printed line tells them apart.
    std::printf(result == DRAGDROP_S_CANCEL ? "cancel\n" : "failed 0x%08lx\n", result);
    return kCancelled;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
        // DoDragDrop dispatches messages while it runs; a timer left alive would print "timeout"
        // and destroy the window in the middle of a long drag.
        KillTimer(window, 1);
        theDrag->exitCode = RunDrag(*theDrag);
        // Sends WM_DESTROY before it returns, and that ends the message loop.
        DestroyWindow(window);
        return 0;
    case WM_TIMER:
        std::printf("timeout\n");
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        // Puts the result line out at once for a caller that reads a pipe, where output is
        // buffered.
        std::fflush(stdout);
        // The code passed here is not used; main returns drag.exitCode.
        PostQuitMessage(0);
        return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

HWND CreateSourceWindow(const Options& options) {
    // WS_VISIBLE shows the window without a later ShowWindow call, since it must be on screen to
    // be pressed.
    return testwindow::Create({"TalvorenDragSource", WindowProc, COLOR_HIGHLIGHT}, options.title,
                              options.x, options.y, options.width, options.height, WS_VISIBLE);
}

}  // namespace

int main() {
    Options options;
    std::vector<Format> formats;
    try {
        ParseCommandLine(options, formats);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "DragSource: %s\n", error.what());
        return kBadCommandLine;
    }
    // DoDragDrop needs OLE initialised on the thread that calls it.
    OleInitialize(nullptr);
    Drag drag{ComRef<SourceData>::Adopt(new SourceData(std::move(formats))), options.effects};
    theDrag = &drag;
    HWND window = CreateSourceWindow(options);
    // The timer takes milliseconds: the default 30 becomes 30000.
    SetTimer(window, 1, options.timeoutSeconds * 1000, nullptr);
    MSG message;
    // Ends on WM_QUIT, which gives 0, and also on an error, which gives -1.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // Releases the data while OLE is still up; left to the destructor of drag, this would happen
    // after OleUninitialize.
    drag.data = {};
    OleUninitialize();
    return drag.exitCode;
}
