#pragma once
// A data object of the tests' own: it offers a list of formats in order, answers QueryGetData
// and GetData as each offer is scripted, and hands out media whose release is counted (their
// pUnkForRelease is a counting object), so that every medium can be checked to be released
// exactly once, unlocked. Its own references are counted too: the test holds the first one,
// and whatever the code under test takes it must give back.
#include <windows.h>
#include <ole2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// One offered format: its entry in the enumeration, the answers to QueryGetData and GetData,
// and what GetData hands out: a memory block of `bytes`, or a GDI object made by `gdi`.
struct Offer {
    FORMATETC format{};
    HRESULT query = S_OK;
    HRESULT get = S_OK;
    std::string bytes;
    std::function<HGDIOBJ()> gdi;
};

// Offers in a memory block; `bytes` are stored as given (add the terminating zero yourself).
Offer BlockOffer(UINT format, std::string bytes, DWORD tymed = TYMED_HGLOBAL);
Offer TextOffer(const std::string& text);  // CF_TEXT with its zero
Offer UnicodeOffer(const std::wstring& text);
Offer NamedOffer(const char* formatName, const std::string& text);  // a registered format
// CF_HDROP with a DROPFILES block naming `files` (ANSI).
Offer FilesOffer(const std::vector<std::string>& files);
Offer GdiOffer(UINT format, std::function<HGDIOBJ()> make);

class ScriptedDataObject : public IDataObject {
public:
    explicit ScriptedDataObject(std::vector<Offer> offers);
    ~ScriptedDataObject();
    ScriptedDataObject(const ScriptedDataObject&) = delete;
    ScriptedDataObject& operator=(const ScriptedDataObject&) = delete;

    // When set, EnumFormatEtc fails.
    bool refuseEnumeration = false;

    // The formats asked for, in order.
    std::vector<UINT> queried;
    std::vector<UINT> fetched;
    // The formats of the media released, in the order of their release.
    std::vector<UINT> releasedFormats;

    // Every medium handed out released exactly once, with its memory block unlocked; no
    // enumerator left alive; no reference to this object kept or given back twice.
    testing::AssertionResult AllReleasedOnce() const;
    int MediaHandedOut() const { return static_cast<int>(media_.size()); }

    // IUnknown. The test owns the object: the count going to zero is noted, never acted on.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    // IDataObject
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override;
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override;
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }

    class MediumOwner;
    class Enumerator;

private:
    const Offer* Find(const FORMATETC& format) const;

    std::vector<Offer> offers_;
    std::vector<std::unique_ptr<MediumOwner>> media_;
    int liveEnumerators_ = 0;
    LONG references_ = 1;
};

// A FORMATETC with the usual aspect and index.
FORMATETC Entry(UINT format, DWORD tymed = TYMED_HGLOBAL);
