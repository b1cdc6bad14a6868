#include "dropole/MOleDragDrop.h"

#include <shellapi.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "dropole/DibHeader.h"
#include "dropole/DropBlocks.h"
#include "win/CodePage.h"

const UINT URLFormat = RegisterClipboardFormatA("UniformResourceLocator");
const UINT HTMLFormat = RegisterClipboardFormatA("HTML   Format");

namespace {

using dropblocks::UrlKind;

// Browsers offer a link under one or more of these; the walk takes the first it meets.
struct UrlFormatKind {
    UINT format;
    UrlKind kind;
};
const UrlFormatKind kUrlFormats[] = {
    {URLFormat, UrlKind::Ansi},
    {RegisterClipboardFormatA("UniformResourceLocatorW"), UrlKind::Wide},
    {RegisterClipboardFormatA("text/x-moz-url"), UrlKind::MozUrl},
    {RegisterClipboardFormatA("_NETSCAPE_URL"), UrlKind::Netscape},
};

std::optional<UrlKind> UrlKindOf(UINT format) {
    for (const UrlFormatKind& url : kUrlFormats) {
        if (url.format == format) return url.kind;
    }
    return std::nullopt;
}

// The offered formats, in the source's order; their target-device blocks are freed with them.
class OfferedFormats {
public:
    // A data object without an enumerator offers nothing.
    explicit OfferedFormats(IDataObject* data) {
        ComRef<IEnumFORMATETC> formats;
        if (FAILED(data->EnumFormatEtc(DATADIR_GET, formats.Put())) || !formats) return;
        FORMATETC entry{};
        ULONG fetched = 0;
        while (formats->Next(1, &entry, &fetched) == S_OK && fetched > 0) {
            entries_.push_back(entry);
            fetched = 0;
        }
    }
    OfferedFormats(const OfferedFormats&) = delete;
    OfferedFormats& operator=(const OfferedFormats&) = delete;
    ~OfferedFormats() {
        for (const FORMATETC& entry : entries_) CoTaskMemFree(entry.ptd);
    }

    std::vector<FORMATETC>& Entries() { return entries_; }
    bool Offers(UINT format) const {
        return std::any_of(entries_.begin(), entries_.end(),
                           [format](const FORMATETC& entry) { return entry.cfFormat == format; });
    }

private:
    std::vector<FORMATETC> entries_;
};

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

// A locked memory block, unlocked when it goes. A block of zero bytes cannot be locked: it
// reads as empty.
class LockedBlock {
public:
    explicit LockedBlock(HGLOBAL block) : block_(block), size_(GlobalSize(block)) {
        if (size_ == 0) return;
        data_ = static_cast<const std::uint8_t*>(GlobalLock(block));
        if (!data_) throw std::runtime_error("无法读取拖放的数据");
    }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;
    ~LockedBlock() {
        if (data_) GlobalUnlock(block_);
    }

    dropblocks::Bytes Bytes() const { return {data_, data_ ? size_ : 0}; }

private:
    HGLOBAL block_;
    std::size_t size_;
    const std::uint8_t* data_ = nullptr;
};

std::string ToAnsi(const std::u16string& text) {
    static_assert(sizeof(char16_t) == sizeof(wchar_t));
    return win::FromWide(
        std::wstring_view(reinterpret_cast<const wchar_t*>(text.data()), text.size()));
}

std::string UnicodeTextOf(const LockedBlock& block) {
    return ToAnsi(dropblocks::WideText(block.Bytes()));
}

std::string TextOf(const LockedBlock& block) { return dropblocks::Text(block.Bytes()); }

// Chromium-family browsers put UTF-8 bytes into CF_TEXT; their CF_UNICODETEXT is right. So the
// Unicode text, in the ANSI code page, stands for CF_TEXT whenever the source offers some.
std::optional<std::string> UnicodeTextInAnsi(IDataObject* data) {
    FORMATETC unicode{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    if (data->QueryGetData(&unicode) != S_OK) return std::nullopt;
    Medium medium;
    medium.Get(data, unicode);
    if (!medium.Holds(TYMED_HGLOBAL)) return std::nullopt;
    std::string text = UnicodeTextOf(LockedBlock(medium.Raw().hGlobal));
    if (text.empty()) return std::nullopt;
    return text;
}

// The Unicode set that a registered format's name declares for its text (X programs' targets
// through Wine's bridge); none for the standard formats and every other name.
std::optional<dropblocks::Charset> DeclaredCharsetOf(UINT format) {
    char name[256];
    const int length = format >= 0xC000 ? GetClipboardFormatNameA(format, name, sizeof name) : 0;
    if (length <= 0) return std::nullopt;
    return dropblocks::DeclaredCharset(std::string_view(name, static_cast<std::size_t>(length)));
}

bool IsUnicodeText(UINT format) {
    return format == CF_UNICODETEXT || DeclaredCharsetOf(format).has_value();
}

// A CF_UNICODETEXT as the text it holds: where an X program's UTF-8 came through widened byte by
// byte, the UTF-8 it was.
std::string BestUnicodeTextOf(const LockedBlock& block) {
    const std::u16string units = dropblocks::WideText(block.Bytes());
    return ToAnsi(dropblocks::Utf8WidenedByteWise(units).value_or(units));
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
    OfferedFormats offered(data);
    for (FORMATETC& entry : offered.Entries()) {
        if (!IsPlainEntry(entry) || !Takes(entry)) continue;
        callResult_ = data->QueryGetData(&entry);
        if (SUCCEEDED(callResult_)) effect = DROPEFFECT_COPY;
        return;
    }
}

bool TMOleDropTarget::Takes(const FORMATETC& format) const {
    const UINT cf = format.cfFormat;
    if (cf == CF_TEXT || IsUnicodeText(cf)) return static_cast<bool>(host_->OnTextDrop);
    if (cf == CF_HDROP) return static_cast<bool>(host_->OnFileDrop);
    if (UrlKindOf(cf)) return static_cast<bool>(host_->OnURLDrop);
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
    OfferedFormats offered(data);
    // Where CF_TEXT is offered, it is the one served. Many programs offer Unicode text alone: it
    // is served once, where the first Unicode text is listed.
    bool unicodeTextDue = !offered.Offers(CF_TEXT);
    for (FORMATETC& entry : offered.Entries()) {
        if (unicodeTextDue && IsUnicodeText(entry.cfFormat) && host_->OnTextDrop) {
            unicodeTextDue = false;
            ServeUnicodeText(data, offered.Entries());
        } else if (!ServeEntry(data, entry)) {
            return;
        }
    }
}

// The text of a source without CF_TEXT, from the best format it offers. X programs, through
// Wine's bridge, offer their selection's bytes as CF_UNICODETEXT read as Latin-1 whatever
// their encoding; a format whose name declares its set holds the text as it is. Bytes that do
// not decode in the declared set fire nothing: the drop is refused rather than saved garbled.
void TMOleDropTarget::ServeUnicodeText(IDataObject* data, std::vector<FORMATETC>& offered) {
    for (FORMATETC& entry : offered) {
        const std::optional<dropblocks::Charset> charset = DeclaredCharsetOf(entry.cfFormat);
        if (!charset) continue;
        Medium medium;
        const HRESULT result = medium.Get(data, entry);
        if (!medium.Holds(TYMED_HGLOBAL)) continue;
        const std::optional<std::u16string> text =
            dropblocks::DecodeDeclared(*charset, LockedBlock(medium.Raw().hGlobal).Bytes());
        if (text && text->empty()) continue;
        callResult_ = text ? result : E_FAIL;
        if (text) host_->OnTextDrop(this, ToAnsi(*text));
        return;
    }
    for (FORMATETC& entry : offered) {
        if (entry.cfFormat != CF_UNICODETEXT) continue;
        ServeBlock(data, entry, host_->OnTextDrop, BestUnicodeTextOf);
        return;
    }
}

// Serves one offered entry, as offered, if its format's event is assigned. False when the
// walk ends here (after a URL).
bool TMOleDropTarget::ServeEntry(IDataObject* data, FORMATETC& entry) {
    const TMOleDragDrop& host = *host_;
    const UINT cf = entry.cfFormat;
    if (cf == CF_TEXT && host.OnTextDrop) {
        ServeBlock(data, entry, host.OnTextDrop, [data](const LockedBlock& block) {
            return UnicodeTextInAnsi(data).value_or(TextOf(block));
        });
    } else if (cf == CF_HDROP && host.OnFileDrop) {
        ServeFiles(data, entry);
    } else if (const std::optional<UrlKind> url = UrlKindOf(cf); url && host.OnURLDrop) {
        ServeBlock(data, entry, host.OnURLDrop, [kind = *url](const LockedBlock& block) {
            return dropblocks::Url(kind, block.Bytes());
        });
        return false;
    } else if (cf == HTMLFormat && host.OnHTMLDrop) {
        ServeBlock(data, entry, host.OnHTMLDrop, TextOf);
    } else if ((cf == CF_DIB || cf == CF_BITMAP) && host.OnBitmapDrop) {
        ServeBitmap(data, entry);
    }
    return true;
}

// Gets the entry's memory block and raises the event with what `read` makes of it.
template <class Read>
void TMOleDropTarget::ServeBlock(IDataObject* data, FORMATETC& entry,
                                 const TOleTextDropEvent& event, Read&& read) {
    Medium medium;
    callResult_ = medium.Get(data, entry);
    if (!medium.Holds(TYMED_HGLOBAL)) return;
    const LockedBlock block(medium.Raw().hGlobal);
    event(this, read(block));
}

void TMOleDropTarget::ServeFiles(IDataObject* data, FORMATETC& entry) {
    Medium medium;
    callResult_ = medium.Get(data, entry);
    if (!medium.Holds(TYMED_HGLOBAL)) return;
    // The shell's reader trusts the block's offsets; a source's block is checked first.
    if (!dropblocks::IsWellFormedFileList(LockedBlock(medium.Raw().hGlobal).Bytes())) return;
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
    bool loaded = false;
    try {
        loaded = LoadDroppedBitmap(bitmap, entry.cfFormat, medium.Raw(), paletteHandle);
    } catch (const std::exception&) {
        // A bitmap this program cannot load (compressed, cut short) is passed over: what the
        // source offers after it still counts.
    }
    if (loaded) host_->OnBitmapDrop(this, bitmap);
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
    const dropblocks::Bytes bytes = block.Bytes();
    return LoadPackedDib(bitmap, bytes.data(), bytes.size());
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
