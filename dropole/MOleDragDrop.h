#pragma once
// The drop-target component: makes one window a target for OLE drag and drop and turns a drop
// into one event per data format (text, files, URL, HTML, bitmap), plus four raw events.
// Everything here runs on the thread that created the component, inside the system's drag.
#include <windows.h>
#include <ole2.h>

#include <atomic>
#include <string>
#include <vector>

#include "dropole/ComRef.h"
#include "dropole/DropBitmap.h"
#include "forms/Events.h"

class TMOleDragDrop;
class TMOleDropTarget;

// Clipboard formats registered once at start: "UniformResourceLocator" and "HTML   Format"
// (three blanks; the one-blank format of the same name is a different one, never served).
// A link also arrives as "UniformResourceLocatorW", "text/x-moz-url" or "_NETSCAPE_URL".
extern const UINT URLFormat;
extern const UINT HTMLFormat;

// Every event's first argument is the drop target that raised it. The effect and the format
// template are variables that the raw handlers may change. The file list and the bitmap are
// the component's and die when the handler returns: a handler that keeps them copies them.
using TOleDragEnterEvent = forms::Event<TMOleDropTarget*, IDataObject*, DWORD /*grfKeyState*/,
                                        POINTL, DWORD& /*dwEffect*/, FORMATETC& /*feFormat*/>;
using TOleDragOverEvent =
    forms::Event<TMOleDropTarget*, DWORD /*grfKeyState*/, POINTL, DWORD& /*dwEffect*/>;
using TNotifyEvent = forms::Event<TMOleDropTarget*>;
using TOleDragDropEvent = TOleDragEnterEvent;
using TOleTextDropEvent = forms::Event<TMOleDropTarget*, const std::string& /*aText*/>;
using TOleFileDropEvent =
    forms::Event<TMOleDropTarget*, const std::vector<std::string>& /*aFiles*/>;
using TOleURLDropEvent = TOleTextDropEvent;
using TOleHTMLDropEvent = TOleTextDropEvent;
using TOleBitmapDropEvent = forms::Event<TMOleDropTarget*, const TDropBitmap& /*aBitmap*/>;

// The IDropTarget that the component registers. Reference-counted: the component holds one
// reference and each registration one more, so moving the registration never ends it. OLE is
// initialised for its life. Nothing a handler throws crosses into the system: the clean-up runs
// and the method returns E_FAIL.
class TMOleDropTarget final : public IDropTarget {
public:
    static ComRef<TMOleDropTarget> Create(TMOleDragDrop* host);

    TMOleDragDrop* HostComponent() const { return host_; }
    // The result of the call under way, which each of the four methods returns.
    HRESULT CallResult() const { return callResult_; }
    // Handed to OnDragEnter and OnDragDrop; what they write stays for the next such event.
    const FORMATETC& FormatTemplate() const { return formatTemplate_; }
    // The component is going: later calls refuse and raise nothing.
    void Detach() { host_ = nullptr; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IDropTarget
    // Accepts the drag (DROPEFFECT_COPY) when the first offered format that an assigned event
    // takes can be delivered; refuses it (E_FAIL, effect untouched) while disabled.
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL pt,
                                        DWORD* effect) override;
    // Leaves the effect as the system passed it unless OnDragOver changes it.
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL pt, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    // Walks the offered formats in the source's order and raises one event per served entry;
    // a URL ends the walk. Returns the last served entry's GetData result, else E_FAIL, and
    // reports DROPEFFECT_COPY (when the source allows it) after a served entry, else none.
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL pt,
                                   DWORD* effect) override;

private:
    explicit TMOleDropTarget(TMOleDragDrop* host);
    ~TMOleDropTarget();

    template <class Body>
    HRESULT Guarded(Body&& body);
    void AcceptFirstTakenFormat(IDataObject* data, DWORD& effect);
    bool Takes(const FORMATETC& format) const;
    void ServeFormats(IDataObject* data);
    void ServeUnicodeText(IDataObject* data, std::vector<FORMATETC>& offered);
    bool ServeEntry(IDataObject* data, FORMATETC& entry);
    template <class Read>
    void ServeBlock(IDataObject* data, FORMATETC& entry, const TOleTextDropEvent& event,
                    Read&& read);
    void ServeFiles(IDataObject* data, FORMATETC& entry);
    void ServeBitmap(IDataObject* data, FORMATETC& entry);

    std::atomic<ULONG> references_{1};
    bool oleInitialized_ = false;
    TMOleDragDrop* host_;
    HRESULT callResult_ = E_FAIL;
    FORMATETC formatTemplate_{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
};

// The component. One per drop window; lives on the interface thread.
class TMOleDragDrop {
public:
    TMOleDragDrop();
    // Revokes the registration, then lets the drop target go.
    ~TMOleDragDrop();
    TMOleDragDrop(const TMOleDragDrop&) = delete;
    TMOleDragDrop& operator=(const TMOleDragDrop&) = delete;

    TMOleDropTarget* DropTarget() const { return dropTarget_.get(); }

    // The window registered for drops, or none.
    HWND DropControl() const { return dropControl_; }
    // Moves the registration: the same window again changes nothing; otherwise the current
    // window is revoked and the new one (unless none) registered. Failures are ignored.
    void SetDropControl(HWND control);

    // When false, DragEnter refuses every drag; the registration stays.
    bool EnabledTarget = true;

    TOleDragEnterEvent OnDragEnter;  // replaces the format acceptance; DragEnter then fails
    TOleDragOverEvent OnDragOver;
    TNotifyEvent OnDragLeave;
    TOleDragDropEvent OnDragDrop;  // replaces the per-format events; Drop then fails
    // Text in the ANSI code page. For each CF_TEXT entry: the source's CF_UNICODETEXT converted
    // when it offers a non-empty one (browsers may put UTF-8 into CF_TEXT), else the CF_TEXT
    // bytes. A source without CF_TEXT has its text served once, at its first Unicode text entry:
    // from a format whose name declares a Unicode set ("text/plain;charset=utf-8"), decoded by
    // it (bytes that do not decode fire nothing and fail the drop), else from its first
    // CF_UNICODETEXT, read as UTF-8 where it is UTF-8 widened byte by byte.
    TOleTextDropEvent OnTextDrop;
    TOleFileDropEvent OnFileDrop;  // CF_HDROP, when it is well formed and names a file
    // The first URL format in the walk (see above); ends the drop. Characters beyond ASCII of
    // a Unicode link arrive percent-encoded as UTF-8.
    TOleURLDropEvent OnURLDrop;
    TOleHTMLDropEvent OnHTMLDrop;      // HTMLFormat
    TOleBitmapDropEvent OnBitmapDrop;  // CF_BITMAP or CF_DIB; one that cannot be loaded is skipped

private:
    ComRef<TMOleDropTarget> dropTarget_;
    HWND dropControl_ = nullptr;
};

// Adds the names of a CF_HDROP block to `files` in index order, skipping empty ones; returns
// how many the list holds. The block stays the caller's.
int ReadDroppedFiles(HDROP drop, std::vector<std::string>& files);

// Fills `bitmap` from a medium of `format`: CF_BITMAP takes copies of the GDI bitmap and of
// `palette` (may be null); CF_DIB loads the packed DIB of a memory block. False when a DIB
// block is too short to load; throws when the data cannot be loaded.
bool LoadDroppedBitmap(TDropBitmap& bitmap, CLIPFORMAT format, const STGMEDIUM& medium,
                       HPALETTE palette);

// Loads a packed DIB of `size` bytes (the block's size, maybe more than the image) through a
// BMP file image. False, with nothing loaded, for a block shorter than an info header.
bool LoadPackedDib(TDropBitmap& bitmap, const void* block, std::size_t size);
