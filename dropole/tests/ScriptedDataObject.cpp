/*
 * Plays the source side of an OLE drag or clipboard transfer for tests, following a list of
 * offers, and keeps evidence of how the receiver behaved. The builder functions turn text, file
 * lists or GDI factories into offers, each pairing a format with its data. GetData looks an offer
 * up, makes a new medium from it and keeps an owner object for that medium, so the handle can
 * still be examined after the receiver lets go. Enumerators count themselves in and out through a
 * counter of the data object. Once the receiver has finished, AllReleasedOnce turns these counts
 * into a test result.
 */
#include "dropole/tests/ScriptedDataObject.h"

#include <shlobj.h>

#include <cstring>
#include <sstream>

// Stands behind one medium as its pUnkForRelease: counts the releases, notes whether the
// block was still locked at the first one, and frees the data when the test ends.
class ScriptedDataObject::MediumOwner final : public IUnknown {
public:
    MediumOwner(UINT format, const STGMEDIUM& medium, std::vector<UINT>& releaseLog)
        : format_(format), medium_(medium), releaseLog_(releaseLog) {}
    ~MediumOwner() {
        if (medium_.tymed == TYMED_HGLOBAL) GlobalFree(medium_.hGlobal);
        if (medium_.tymed == TYMED_GDI) DeleteObject(medium_.hBitmap);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        *object = iid == IID_IUnknown ? this : nullptr;
        if (*object) AddRef();
        return *object ? S_OK : E_NOINTERFACE;
    }
    // The medium's holder may take references of its own; the data is freed only in the
    // owner's destructor, so a count below zero shows as an extra release, not a crash.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Only the step onto zero is logged; a surplus release takes the count to -1 and shows up
        // in AllReleasedOnce instead. The lock count has to be read here, because the receiver
        // could still unlock the block later and hide the mistake.
        if (--references_ == 0) {
            releaseLog_.push_back(format_);
            if (medium_.tymed == TYMED_HGLOBAL)
                lockedAtRelease_ = (GlobalFlags(medium_.hGlobal) & GMEM_LOCKCOUNT) != 0;
        }
        return references_ > 0 ? static_cast<ULONG>(references_) : 0;
    }

    UINT format_;
    STGMEDIUM medium_;
    std::vector<UINT>& releaseLog_;
    LONG references_ = 1;  // the one handed out with the medium
    bool lockedAtRelease_ = false;
};

// Walks its own copy of the format list, so clones advance independently. It writes to the data
// object's counter when destroyed, so the data object must outlive it.
class ScriptedDataObject::Enumerator final : public IEnumFORMATETC {
public:
    Enumerator(std::vector<FORMATETC> formats, int& live, std::size_t next = 0)
        : formats_(std::move(formats)), live_(live), next_(next) {
        ++live_;
    }
    ~Enumerator() { --live_; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        const bool known = iid == IID_IUnknown || iid == IID_IEnumFORMATETC;
        *object = known ? this : nullptr;
        if (known) AddRef();
        return known ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC* out, ULONG* fetched) override {
        ULONG given = 0;
        // Stops at whichever ends first, the request or the list: asking for 5 with 3 left gives 3
        // and S_FALSE, while asking for exactly 3 gives S_OK although the list is then used up.
        for (; given < count && next_ < formats_.size(); ++given, ++next_) {
            out[given] = formats_[next_];
            // The plain assignment copied the script's own pointer; without this replacement the
            // receiver would free a device that the offer still refers to.
            out[given].ptd = CopyTargetDevice(formats_[next_].ptd);
        }
        if (fetched) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        next_ += count;
        return next_ <= formats_.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** copy) override {
        *copy = new Enumerator(formats_, live_, next_);
        return S_OK;
    }

private:
    // The receiver of an entry owns its target device, in task memory.
    static DVTARGETDEVICE* CopyTargetDevice(const DVTARGETDEVICE* device) {
        if (!device) return nullptr;
        auto* copy = static_cast<DVTARGETDEVICE*>(CoTaskMemAlloc(device->tdSize));
        std::memcpy(copy, device, device->tdSize);
        return copy;
    }

    std::vector<FORMATETC> formats_;
    int& live_;
    std::size_t next_;
    ULONG references_ = 1;
};

// An lindex of -1 stands for the whole content, and Find compares it exactly, so a request for a
// single page does not match.
FORMATETC Entry(UINT format, DWORD tymed) {
    return {static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, tymed};
}

Offer BlockOffer(UINT format, std::string bytes, DWORD tymed) {
    Offer offer;
    offer.format = Entry(format, tymed);
    offer.bytes = std::move(bytes);
    return offer;
}

// The added terminator counts towards the block's size: "abc" becomes 4 bytes.
Offer TextOffer(const std::string& text) { return BlockOffer(CF_TEXT, text + '\0'); }

Offer UnicodeOffer(const std::wstring& text) {
    const std::wstring terminated = text + L'\0';
    // The explicit byte length keeps the zero bytes inside UTF-16 text; L"ab" gives 3 units, so 6
    // bytes.
    return BlockOffer(CF_UNICODETEXT, std::string(reinterpret_cast<const char*>(terminated.data()),
                                                  terminated.size() * sizeof(wchar_t)));
}

Offer NamedOffer(const char* formatName, const std::string& text) {
    return BlockOffer(RegisterClipboardFormatA(formatName), text + '\0');
}

Offer FilesOffer(const std::vector<std::string>& files) {
    DROPFILES header{};
    header.pFiles = sizeof header;
    header.fWide = FALSE;
    std::string block(reinterpret_cast<const char*>(&header), sizeof header);
    // Each name ends in a zero and one more zero closes the list: "a" and "bc" after the 20-byte
    // header give 20 + 2 + 3 + 1 = 26 bytes.
    for (const std::string& file : files) block += file + '\0';
    block += '\0';
    return BlockOffer(CF_HDROP, block);
}

// The factory runs anew on each GetData, as every medium's owner deletes its own object.
Offer GdiOffer(UINT format, std::function<HGDIOBJ()> make) {
    Offer offer;
    offer.format = Entry(format, TYMED_GDI);
    offer.gdi = std::move(make);
    return offer;
}

ScriptedDataObject::ScriptedDataObject(std::vector<Offer> offers) : offers_(std::move(offers)) {}

// Defined here because the owners held in media_ are a complete type only in this file.
ScriptedDataObject::~ScriptedDataObject() = default;

testing::AssertionResult ScriptedDataObject::AllReleasedOnce() const {
    std::ostringstream faults;
    for (const auto& medium : media_) {
        if (medium->references_ != 0)
            faults << "format " << medium->format_ << ": " << medium->references_
                   << " references left (below zero: released too often); ";
        if (medium->lockedAtRelease_) faults << "format " << medium->format_ << " still locked; ";
    }
    if (liveEnumerators_ != 0) faults << liveEnumerators_ << " enumerators left alive; ";
    // The one expected reference belongs to the test; anything above it was kept by the receiver.
    if (references_ != 1)
        faults << "the data object holds " << references_ << " references, not the test's one; ";
    if (faults.str().empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << faults.str();
}

HRESULT ScriptedDataObject::QueryInterface(REFIID iid, void** object) {
    const bool known = iid == IID_IUnknown || iid == IID_IDataObject;
    *object = known ? this : nullptr;
    if (known) AddRef();
    return known ? S_OK : E_NOINTERFACE;
}

const Offer* ScriptedDataObject::Find(const FORMATETC& format) const {
    for (const Offer& offer : offers_) {
        // One shared tymed bit is enough, so a request for HGLOBAL or ISTREAM matches an HGLOBAL
        // offer. The target device is not compared, and among duplicates the first offer wins.
        if (offer.format.cfFormat == format.cfFormat && offer.format.dwAspect == format.dwAspect &&
            offer.format.lindex == format.lindex && (offer.format.tymed & format.tymed) != 0)
            return &offer;
    }
    return nullptr;
}

HRESULT ScriptedDataObject::QueryGetData(FORMATETC* format) {
    // Logged before the lookup, so refused formats are recorded too.
    queried.push_back(format->cfFormat);
    const Offer* offer = Find(*format);
    // The scripted answer is separate from the one GetData gives, so an offer can accept the query
    // and then fail to deliver.
    return offer ? offer->query : DV_E_FORMATETC;
}

HRESULT ScriptedDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    fetched.push_back(format->cfFormat);
    const Offer* offer = Find(*format);
    if (!offer) return DV_E_FORMATETC;
    if (FAILED(offer->get)) return offer->get;

    STGMEDIUM handedOut{};
    // The factory decides the medium, not the offer's tymed: a block offer listed under another
    // tymed still arrives as an HGLOBAL.
    if (offer->gdi) {
        handedOut.tymed = TYMED_GDI;
        handedOut.hBitmap = static_cast<HBITMAP>(offer->gdi());
    } else {
        handedOut.tymed = TYMED_HGLOBAL;
        // A zero-byte block cannot be locked, as on the system.
        handedOut.hGlobal = GlobalAlloc(GMEM_MOVEABLE, offer->bytes.size());
        if (!offer->bytes.empty()) {
            std::memcpy(GlobalLock(handedOut.hGlobal), offer->bytes.data(), offer->bytes.size());
            GlobalUnlock(handedOut.hGlobal);
        }
    }
    media_.push_back(std::make_unique<MediumOwner>(format->cfFormat, handedOut, releasedFormats));
    // With this set, ReleaseStgMedium calls the owner's Release instead of freeing the handle. The
    // owner's initial count of 1 is the reference passed on here, so no AddRef is needed.
    handedOut.pUnkForRelease = media_.back().get();
    *medium = handedOut;
    return offer->get;
}

HRESULT ScriptedDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
    out->ptd = nullptr;
    return E_NOTIMPL;
}

HRESULT ScriptedDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) {
    *formats = nullptr;
    if (refuseEnumeration || direction != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> entries;
    // Entries keep the script's order and its duplicates, including offers whose query or get is
    // set to fail.
    for (const Offer& offer : offers_) entries.push_back(offer.format);
    *formats = new Enumerator(std::move(entries), liveEnumerators_);
    return S_OK;
}
