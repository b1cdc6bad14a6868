#include "dropole/MOleDragDrop.h"

#include <shellapi.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "dropole/DibHeader.h"

const UINT URLFormat = RegisterClipboardFormatA("UniformResourceLocator");
const UINT HTMLFormat = RegisterClipboardFormatA("HTML   Format");

namespace {

// One entry of a format enumeration; the caller owns its target-device block.
struct OfferedFormat {
    FORMATETC format{};
    OfferedFormat() = default;
    OfferedFormat(const OfferedFormat&) = delete;
    OfferedFormat& operator=(const OfferedFormat&) = delete;
    ~OfferedFormat() { CoTaskMemFree(format.ptd); }
};

// Calls `visit` with each offered format, in the source's order, until it returns false.
// A data object without an enumerator offers nothing.
template <class Visit>
void ForEachOffered(IDataObject* data, Visit&& visit) {
    ComRef<IEnumFORMATETC> formats;
    if (FAILED(data->EnumFormatEtc(DATADIR_GET, formats.Put())) || !formats) return;
    for (;;) {
        OfferedFormat entry;
        ULONG fetched = 0;
        if (formats->Next(1, &entry.format, &fetched) != S_OK || fetched == 0) return;
        if (!visit(entry.format)) return;
    }
}

// A storage medium that is released once, when it goes, if GetData handed one out.
class Medium {
public:
    Medium() = default;
    Medium(const Medium&) = delete;
    Medium& operator=(const Medium&) = delete;
    ~Medium() {
        if (obtained_) ReleaseStgMedium(&medium_);
    }
    HRESULT Get(IDataObject* data, FORMATETC& format) {
        const HRESULT result = data->GetData(&format, &medium_);
        obtained_ = SUCCEEDED(result);
        return result;
    }
    bool Holds(DWORD tymed) const { return obtained_ && medium_.tymed == tymed; }
    const STGMEDIUM& Raw() const { return medium_; }

private:
    STGMEDIUM medium_{};
    bool obtained_ = false;
};

// A locked memory block, unlocked when it goes.
class LockedBlock {
public:
    explicit LockedBlock(HGLOBAL block)
        : block_(block), data_(static_cast<const char*>(GlobalLock(block))),
          size_(GlobalSize(block)) {
        if (!data_) throw std::runtime_error("无法读取拖放的数据");
    }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;
    ~LockedBlock() { GlobalUnlock(block_); }

    const void* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    // The bytes up to the first zero byte or the end of the block.
    std::string Text() const {
        const std::string_view bytes(data_, size_);
        return std::string(bytes.substr(0, bytes.find('\0')));
    }
    // The UTF-16 units up to the first zero unit or the end of the block.
    std::wstring WideText() const {
        const std::wstring_view units(reinterpret_cast<const wchar_t*>(data_),
                                      size_ / sizeof(wchar_t));
        return std::wstring(units.substr(0, units.find(L'\0')));
    }

private:
    HGLOBAL block_;
    const char* data_;
    std::size_t size_;
};

std::string ToAnsi(const std::wstring& text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), length, ansi.data(), bytes, nullptr, nullptr);
    return ansi;
}

// Chromium-family browsers put UTF-8 bytes into CF_TEXT; their CF_UNICODETEXT is right. So the
// Unicode text, in the ANSI code page, stands for CF_TEXT whenever the source offers it.
std::optional<std::string> UnicodeTextInAnsi(IDataObject* data) {
    FORMATETC unicode{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    if (data->QueryGetData(&unicode) != S_OK) return std::nullopt;
    Medium medium;
    medium.Get(data, unicode);
    if (!medium.Holds(TYMED_HGLOBAL)) return std::nullopt;
    return ToAnsi(LockedBlock(medium.Raw().hGlobal).WideText());
}

bool IsPlainEntry(const FORMATETC& format) {
    return !format.ptd && format.dwAspect == DVASPECT_CONTENT && format.lindex == -1 &&
           (format.tymed == TYMED_HGLOBAL || format.tymed == TYMED_GDI);
}

}  // namespace

// --- TMOleDropTarget ---

ComRef<TMOleDropTarget> TMOleDropTarget::Create(TMOleDragDrop* host) {
    return ComRef<TMOleDropTarget>::Adopt(new TMOleDropTarget(host));
}

TMOleDropTarget::TMOleDropTarget(TMOleDragDrop* host)
    : oleInitialized_(SUCCEEDED(OleInitialize(nullptr))), host_(host) {}

TMOleDropTarget::~TMOleDropTarget() {
    if (oleInitialized_) OleUninitialize();
}

HRESULT TMOleDropTarget::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDropTarget) {
        *object = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG TMOleDropTarget::AddRef() { return ++references_; }

ULONG TMOleDropTarget::Release() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

// Runs one method's work; whatever it throws ends it with E_FAIL, after the clean-up that
// unwinding does.
template <class Body>
HRESULT TMOleDropTarget::Guarded(Body&& body) {
    try {
        body();
    } catch (...) {
        callResult_ = E_FAIL;
    }
    return callResult_;
}

HRESULT TMOleDropTarget::DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
    callResult_ = E_FAIL;
    if (!host_ || !host_->EnabledTarget || !data || !effect) return callResult_;
    *effect = DROPEFFECT_NONE;
    return Guarded([&] {
        if (host_->OnDragEnter) {
            // The raw handler replaces the format acceptance; the method reports E_FAIL.
            host_->OnDragEnter(this, data, keys, pt, *effect, formatTemplate_);
            return;
        }
        AcceptFirstTakenFormat(data, *effect);
    });
}

void TMOleDropTarget::AcceptFirstTakenFormat(IDataObject* data, DWORD& effect) {
    ForEachOffered(data, [&](FORMATETC& entry) {
        if (!IsPlainEntry(entry) || !Takes(entry)) return true;
        callResult_ = data->QueryGetData(&entry);
        if (SUCCEEDED(callResult_)) effect = DROPEFFECT_COPY;
        return false;
    });
}

bool TMOleDropTarget::Takes(const FORMATETC& format) const {
    const UINT cf = format.cfFormat;
    if (cf == CF_TEXT || cf == CF_UNICODETEXT) return static_cast<bool>(host_->OnTextDrop);
    if (cf == CF_HDROP) return static_cast<bool>(host_->OnFileDrop);
    if (cf == URLFormat) return static_cast<bool>(host_->OnURLDrop);
    if (cf == HTMLFormat) return static_cast<bool>(host_->OnHTMLDrop);
    if (cf == CF_BITMAP || cf == CF_DIB) return static_cast<bool>(host_->OnBitmapDrop);
    return false;
}

HRESULT TMOleDropTarget::DragOver(DWORD keys, POINTL pt, DWORD* effect) {
    callResult_ = S_OK;
    if (!host_ || !effect) return callResult_ = E_FAIL;
    return Guarded([&] { host_->OnDragOver(this, keys, pt, *effect); });
}

HRESULT TMOleDropTarget::DragLeave() {
    callResult_ = S_OK;
    if (!host_) return callResult_ = E_FAIL;
    return Guarded([&] { host_->OnDragLeave(this); });
}

HRESULT TMOleDropTarget::Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
    callResult_ = E_FAIL;
    if (!host_ || !data || !effect) return callResult_;
    return Guarded([&] {
        if (host_->OnDragDrop) {
            // The raw handler replaces the per-format events; the method reports E_FAIL.
            host_->OnDragDrop(this, data, keys, pt, *effect, formatTemplate_);
            return;
        }
        // The source acts on the effect reported back: a move would delete what the user
        // dragged out of an editable page. A capture only ever copies.
        const DWORD allowed = *effect;
        *effect = DROPEFFECT_NONE;
        ServeFormats(data);
        if (SUCCEEDED(callResult_)) *effect = allowed & DROPEFFECT_COPY;
    });
}

void TMOleDropTarget::ServeFormats(IDataObject* data) {
    ForEachOffered(data, [&](FORMATETC& entry) { return ServeEntry(data, entry); });
}

// Serves one offered entry, as offered, if its format's event is assigned. False when the
// walk ends here (after a URL).
bool TMOleDropTarget::ServeEntry(IDataObject* data, FORMATETC& entry) {
    const TMOleDragDrop& host = *host_;
    const UINT cf = entry.cfFormat;
    if (cf == CF_TEXT && host.OnTextDrop) {
        ServeString(data, entry, host.OnTextDrop, true);
    } else if (cf == CF_HDROP && host.OnFileDrop) {
        ServeFiles(data, entry);
    } else if (cf == URLFormat && host.OnURLDrop) {
        ServeString(data, entry, host.OnURLDrop, false);
        return false;
    } else if (cf == HTMLFormat && host.OnHTMLDrop) {
        ServeString(data, entry, host.OnHTMLDrop, false);
    } else if ((cf == CF_DIB || cf == CF_BITMAP) && host.OnBitmapDrop) {
        ServeBitmap(data, entry);
    }
    return true;
}

void TMOleDropTarget::ServeString(IDataObject* data, FORMATETC& entry,
                                  const TOleTextDropEvent& event, bool preferUnicode) {
    Medium medium;
    callResult_ = medium.Get(data, entry);
    if (!medium.Holds(TYMED_HGLOBAL)) return;
    const LockedBlock block(medium.Raw().hGlobal);
    const std::optional<std::string> unicode =
        preferUnicode ? UnicodeTextInAnsi(data) : std::nullopt;
    event(this, unicode ? *unicode : block.Text());
}

void TMOleDropTarget::ServeFiles(IDataObject* data, FORMATETC& entry) {
    Medium medium;
    callResult_ = medium.Get(data, entry);
    if (!medium.Holds(TYMED_HGLOBAL)) return;
    std::vector<std::string> files;
    if (ReadDroppedFiles(static_cast<HDROP>(medium.Raw().hGlobal), files) > 0)
        host_->OnFileDrop(this, files);
}

void TMOleDropTarget::ServeBitmap(IDataObject* data, FORMATETC& entry) {
    const bool gdi = entry.cfFormat == CF_BITMAP;
    Medium medium;
    callResult_ = medium.Get(data, entry);
    if (!medium.Holds(gdi ? TYMED_GDI : TYMED_HGLOBAL)) return;
    Medium palette;
    if (gdi) {
        FORMATETC paletteFormat = entry;
        paletteFormat.cfFormat = CF_PALETTE;
        palette.Get(data, paletteFormat);
    }
    TDropBitmap bitmap;
    // A palette travels as a GDI object in the medium's bitmap slot.
    const HPALETTE paletteHandle =
        palette.Holds(TYMED_GDI)
            ? static_cast<HPALETTE>(static_cast<HGDIOBJ>(palette.Raw().hBitmap))
            : nullptr;
    if (LoadDroppedBitmap(bitmap, entry.cfFormat, medium.Raw(), paletteHandle))
        host_->OnBitmapDrop(this, bitmap);
}

// --- TMOleDragDrop ---

TMOleDragDrop::TMOleDragDrop() : dropTarget_(TMOleDropTarget::Create(this)) {}

TMOleDragDrop::~TMOleDragDrop() {
    SetDropControl(nullptr);
    dropTarget_->Detach();
}

void TMOleDragDrop::SetDropControl(HWND control) {
    if (control == dropControl_) return;
    if (dropControl_) RevokeDragDrop(dropControl_);
    dropControl_ = control;
    if (dropControl_) RegisterDragDrop(dropControl_, dropTarget_.get());
}

// --- Helpers ---

int ReadDroppedFiles(HDROP drop, std::vector<std::string>& files) {
    const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        char name[MAX_PATH] = {};
        if (DragQueryFileA(drop, i, name, MAX_PATH) > 0) files.emplace_back(name);
    }
    return static_cast<int>(files.size());
}

bool LoadDroppedBitmap(TDropBitmap& bitmap, CLIPFORMAT format, const STGMEDIUM& medium,
                       HPALETTE palette) {
    if (format == CF_BITMAP) {
        bitmap.LoadFromClipboardFormat(medium.hBitmap, palette);
        return true;
    }
    const LockedBlock block(medium.hGlobal);
    return LoadPackedDib(bitmap, block.Data(), block.Size());
}

bool LoadPackedDib(TDropBitmap& bitmap, const void* block, std::size_t size) {
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(block), size);
    const auto header = dib::FileHeaderFor(bytes);
    if (!header) return false;
    // The BMP file image: the file header, then the whole block.
    std::vector<std::uint8_t> image(header->size() + size);
    std::copy(bytes.begin(), bytes.end(), std::copy(header->begin(), header->end(), image.begin()));
    bitmap.LoadFromBmpFile(image);
    return true;
}
