// The drop target against scripted data objects: which drags it accepts, which entries a drop
// serves in which order, what each method reports, and that every medium is released once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <shlobj.h>

#include "dropole/MOleDragDrop.h"
#include "dropole/tests/BridgeDrags.h"
#include "dropole/tests/ScriptedDataObject.h"

namespace {

// One bit per format event, used both for the events a Recorder assigns and for those that throw;
// kAll is 1 + 2 + 4 + 8 + 16 = 31.
enum Events : unsigned { kText = 1, kFiles = 2, kUrl = 4, kHtml = 8, kBitmap = 16, kAll = 31 };

// The effect passed in by the tests, 7. It differs from copy (1) and none (0), so an effect left
// untouched can be told from one that was set.
constexpr DWORD kAllowed = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
constexpr POINTL kPoint{120, 80};

const char* const kUrlName = "UniformResourceLocator";
const char* const kUrlWideName = "UniformResourceLocatorW";
const char* const kMozUrlName = "text/x-moz-url";
const char* const kNetscapeUrlName = "_NETSCAPE_URL";
// Three blanks between the words. Names that differ in their blanks get different format numbers,
// so this and the one-blank name below are two unrelated formats to the target.
const char* const kHtmlName = "HTML   Format";
const char* const kOneBlankHtml = "HTML Format";
// Registering a known name again returns its existing number, so the tests and the component get
// equal values without sharing a constant.
UINT Registered(const char* name) { return RegisterClipboardFormatA(name); }

// "标题正文" in UTF-8, as Chromium-family browsers put it into CF_TEXT.
const std::string kUtf8Title = "\xE6\xA0\x87\xE9\xA2\x98\xE6\xAD\xA3\xE6\x96\x87";

// What a bitmap handler saw, taken while the bitmap was still alive.
struct BitmapSeen {
    int width = 0, height = 0;
    // Kept only to compare its value with the source's handle; the bitmap behind it may be gone
    // after the event.
    HBITMAP handle = nullptr;
    // Stays empty when the bitmap came without a palette.
    std::vector<PALETTEENTRY> palette;
    // Stays 0 for a bitmap that is not a DIB section.
    WORD bitCount = 0;
    std::string pixels;            // a DIB's own pixel bytes
    std::vector<RGBQUAD> colours;  // a DIB's first two colour-table entries
    // The red, green and blue masks; the tests read them only for a BI_BITFIELDS image.
    DWORD masks[3] = {};
};

// Copies out everything the tests compare later, because the checks run after the drop has
// returned.
BitmapSeen Snapshot(const TDropBitmap& bitmap) {
    BitmapSeen seen;
    seen.width = bitmap.Width();
    seen.height = bitmap.Height();
    seen.handle = bitmap.Handle();
    if (HPALETTE palette = bitmap.Palette()) {
        // With a null buffer the call returns the number of entries, which sizes the vector for
        // the second call.
        seen.palette.resize(GetPaletteEntries(palette, 0, 0, nullptr));
        GetPaletteEntries(palette, 0, static_cast<UINT>(seen.palette.size()), seen.palette.data());
    }
    DIBSECTION dib{};
    // GetObject fills the whole DIBSECTION only for a DIB section; for a device-dependent bitmap
    // it returns the smaller size of a BITMAP, and the pixel part is skipped.
    if (GetObjectA(bitmap.Handle(), sizeof dib, &dib) == sizeof dib) {
        seen.bitCount = dib.dsBmih.biBitCount;
        // Rows are padded to 4 bytes: 2 pixels of 24 bits are 48 bits, (48 + 31) / 32 is 2, so a
        // row takes 8 bytes.
        const int stride = (dib.dsBm.bmWidth * dib.dsBm.bmBitsPixel + 31) / 32 * 4;
        seen.pixels.assign(static_cast<const char*>(dib.dsBm.bmBits), stride * dib.dsBm.bmHeight);
        std::copy(dib.dsBitfields, dib.dsBitfields + 3, seen.masks);
        HDC dc = CreateCompatibleDC(nullptr);
        // GetDIBColorTable reads the table of the bitmap selected into the device context, hence
        // the selection.
        HGDIOBJ old = SelectObject(dc, bitmap.Handle());
        seen.colours.resize(2);
        // Makes room for two entries, then shrinks to the number really read, which is 0 for an
        // image without a colour table.
        seen.colours.resize(GetDIBColorTable(dc, 0, 2, seen.colours.data()));
        // The bitmap has to be out of the device context before that is deleted, so the handler's
        // bitmap is left free for use.
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    return seen;
}

// Joins with a character that Windows file names cannot contain: two files give
// "C:\a.txt|D:\b.txt", and one string shows both number and order.
std::string Joined(const std::vector<std::string>& files) {
    std::string joined;
    for (const std::string& file : files) joined += (joined.empty() ? "" : "|") + file;
    return joined;
}

// A component with the chosen format events assigned; each event records what it got, then
// throws if told to.
class Recorder {
public:
    // Assigns only the chosen events, since an unassigned one makes the target pass over its
    // formats. The handlers capture this, so a Recorder must stay where it was built.
    explicit Recorder(unsigned assigned, unsigned throwing = 0) : throwing_(throwing) {
        if (assigned & kText) drop.OnTextDrop = Recording(kText, "text:");
        if (assigned & kUrl) drop.OnURLDrop = Recording(kUrl, "url:");
        if (assigned & kHtml) drop.OnHTMLDrop = Recording(kHtml, "html:");
        if (assigned & kFiles) {
            drop.OnFileDrop = [this](TMOleDropTarget* s, const std::vector<std::string>& files) {
                Seen(s, kFiles, "files:" + Joined(files));
            };
        }
        if (assigned & kBitmap) {
            drop.OnBitmapDrop = [this](TMOleDropTarget* s, const TDropBitmap& bitmap) {
                // The snapshot is stored before Seen, which may throw, so the bitmap is on record
                // even when its handler fails.
                bitmaps.push_back(Snapshot(bitmap));
                Seen(s, kBitmap, "bitmap");
            };
        }
    }
    // Passes the caller's effect through by reference, so a test can see whether it was replaced
    // or left alone.
    HRESULT Enter(ScriptedDataObject& data, DWORD& effect) {
        return drop.DropTarget()->DragEnter(&data, MK_LBUTTON, kPoint, &effect);
    }
    // Runs a drop and checks on the way what holds for each one without a raw handler: success
    // leaves copy, failure leaves none, whatever was allowed at the start.
    HRESULT Drop(ScriptedDataObject& data) {
        DWORD effect = kAllowed;
        const HRESULT result = drop.DropTarget()->Drop(&data, 0, kPoint, &effect);
        if (!drop.OnDragDrop) {  // the raw handler decides the effect itself
            EXPECT_EQ(effect, SUCCEEDED(result) ? DWORD(DROPEFFECT_COPY) : DWORD(DROPEFFECT_NONE))
                << "a capture only ever copies, so the source never deletes what was dragged";
        }
        // CallResult must repeat what the COM method returned; checked here for every drop made
        // through a Recorder.
        EXPECT_EQ(result, drop.DropTarget()->CallResult());
        return result;
    }

    // Public, so that a test can add handlers for entering, moving over, leaving or raw drops.
    TMOleDragDrop drop;
    std::vector<std::string> events;
    // Runs parallel to events: the sender of an event has the same index.
    std::vector<TMOleDropTarget*> senders;
    std::vector<BitmapSeen> bitmaps;

private:
    std::function<void(TMOleDropTarget*, const std::string&)> Recording(unsigned event,
                                                                        std::string prefix) {
        // Copies event and prefix into the handler, because both are parameters that end with this
        // call.
        return [this, event, prefix](TMOleDropTarget* sender, const std::string& text) {
            Seen(sender, event, prefix + text);
        };
    }
    // Records first and throws afterwards, so the event that failed is the last one in the list.
    void Seen(TMOleDropTarget* sender, unsigned event, const std::string& what) {
        senders.push_back(sender);
        events.push_back(what);
        // The message is not ASCII, so an error text of that kind passes through the component's
        // handling as well.
        if (throwing_ & event) throw std::runtime_error("磁盘已满");
    }
    unsigned throwing_;
};

// A format registered under `formatName` whose block holds UTF-16 text and its zero.
Offer WideNamedOffer(const char* formatName, const std::wstring& text) {
    // Takes the finished UTF-16 block and changes only the format number it is listed under.
    Offer offer = UnicodeOffer(text);
    offer.format.cfFormat = static_cast<CLIPFORMAT>(Registered(formatName));
    return offer;
}

// A CF_HDROP block: a DROPFILES header whose names start at `namesAt`, then `names` as given.
Offer RawFilesOffer(DWORD namesAt, bool wide, const std::string& names) {
    // Header and names are put together by hand so that a test can give a list that contradicts
    // itself, such as an offset that leads out of the block.
    DROPFILES header{};
    // The offset counts from the start of the block, so sizeof(DROPFILES), 20, places the names
    // right behind the header.
    header.pFiles = namesAt;
    header.fWide = wide;
    return BlockOffer(CF_HDROP,
                      std::string(reinterpret_cast<const char*>(&header), sizeof header) + names);
}

// The bytes of exactly the units given, two for each; terminating zeros must already be part of
// the string.
std::string WideBytes(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// Sets the answers to QueryGetData and GetData separately, so an entry can be approved when asked
// and still fail when fetched.
Offer Failing(Offer offer, HRESULT query, HRESULT get) {
    offer.query = query;
    offer.get = get;
    return offer;
}

// Replaces the whole entry and leaves the block alone, for entries that differ in device, aspect
// or index.
Offer WithFormat(Offer offer, FORMATETC format) {
    offer.format = format;
    return offer;
}

// One drag entering: the list offered, the events assigned, and the expected result, effect and
// queries.
struct EnterCase {
    const char* name;
    std::vector<Offer> offers;
    unsigned assigned;
    HRESULT result;
    DWORD effect;
    // The formats asked through QueryGetData, in order. An empty list means that the decision fell
    // on the enumerated entries alone.
    std::vector<UINT> queried;
    bool enabled = true;
    bool refuseEnumeration = false;
};

TEST(DropTarget, DragEnterAcceptsTheFirstOfferedFormatThatAnAssignedEventTakes) {
    // Static, so that its address holds for the whole test; a target device that is not null is
    // what makes the entry unfit.
    static DVTARGETDEVICE device{sizeof(DVTARGETDEVICE)};
    // Each of the three entries differs from a plain text entry in one field, so a pass-over can
    // be put down to that field.
    FORMATETC forDevice = Entry(CF_TEXT);
    forDevice.ptd = &device;
    FORMATETC icon = Entry(CF_TEXT);
    icon.dwAspect = DVASPECT_ICON;
    FORMATETC part = Entry(CF_TEXT);
    part.lindex = 0;
    const UINT url = Registered(kUrlName), html = Registered(kHtmlName);

    // The first entry that is a plain memory block (or a GDI object for CF_BITMAP) and has an
    // assigned event decides alone. For one-blank HTML, URL and text, the HTML is passed over and
    // only the URL is queried. If that one query fails, its result refuses the drag, even with a
    // good URL behind it. An entry that lists two media is refused here, although a drop serves
    // it.
    const std::vector<EnterCase> cases = {
        {"no format event assigned", {TextOffer("a")}, 0, E_FAIL, DROPEFFECT_NONE, {}},
        {"disabled target leaves the effect alone",
         {TextOffer("a")},
         kAll,
         E_FAIL,
         kAllowed,
         {},
         false},
        {"Unicode text alone is accepted",
         {UnicodeOffer(L"a")},
         kText,
         S_OK,
         DROPEFFECT_COPY,
         {CF_UNICODETEXT}},
        {"text", {TextOffer("a")}, kText, S_OK, DROPEFFECT_COPY, {CF_TEXT}},
        {"files", {FilesOffer({"C:\\a"})}, kFiles, S_OK, DROPEFFECT_COPY, {CF_HDROP}},
        {"three-blank HTML", {NamedOffer(kHtmlName, "<b>")}, kHtml, S_OK, DROPEFFECT_COPY, {html}},
        {"one-blank HTML is another format",
         {NamedOffer(kOneBlankHtml, "<b>")},
         kAll,
         E_FAIL,
         DROPEFFECT_NONE,
         {}},
        {"GDI bitmap", {GdiOffer(CF_BITMAP, {})}, kBitmap, S_OK, DROPEFFECT_COPY, {CF_BITMAP}},
        {"DIB", {BlockOffer(CF_DIB, "dib")}, kBitmap, S_OK, DROPEFFECT_COPY, {CF_DIB}},
        {"text in two media at once is never accepted",
         {BlockOffer(CF_TEXT, "a", TYMED_HGLOBAL | TYMED_ISTREAM)},
         kText,
         E_FAIL,
         DROPEFFECT_NONE,
         {}},
        {"entries for a device, an icon, a part or a stream are passed over",
         {WithFormat(TextOffer("a"), forDevice), WithFormat(TextOffer("a"), icon),
          WithFormat(TextOffer("a"), part), BlockOffer(CF_TEXT, "a", TYMED_ISTREAM),
          NamedOffer(kUrlName, "http://a/")},
         kAll,
         S_OK,
         DROPEFFECT_COPY,
         {url}},
        {"a format whose event is unassigned is passed over",
         {TextOffer("a"), NamedOffer(kUrlName, "u")},
         kUrl,
         S_OK,
         DROPEFFECT_COPY,
         {url}},
        {"a Unicode URL",
         {WideNamedOffer(kUrlWideName, L"http://a/")},
         kUrl,
         S_OK,
         DROPEFFECT_COPY,
         {Registered(kUrlWideName)}},
        {"a Mozilla URL",
         {WideNamedOffer(kMozUrlName, L"http://a/\na")},
         kUrl,
         S_OK,
         DROPEFFECT_COPY,
         {Registered(kMozUrlName)}},
        {"a Netscape URL",
         {NamedOffer(kNetscapeUrlName, "http://a/")},
         kUrl,
         S_OK,
         DROPEFFECT_COPY,
         {Registered(kNetscapeUrlName)}},
        {"a link from an X program through Wine's bridge",
         {WideNamedOffer(kMozUrlName, L"http://a/\na"), UnicodeOffer(L"http://a/"),
          NamedOffer(kOneBlankHtml, "<a>"), NamedOffer(kNetscapeUrlName, "http://a/")},
         kUrl,
         S_OK,
         DROPEFFECT_COPY,
         {Registered(kMozUrlName)}},
        {"a browser's URL listed first is the one asked",
         {NamedOffer(kOneBlankHtml, "<b>"), NamedOffer(kUrlName, "u"), TextOffer("a")},
         kAll,
         S_OK,
         DROPEFFECT_COPY,
         {url}},
        {"the first accepted entry failing its query refuses the drag",
         {Failing(TextOffer("a"), DV_E_FORMATETC, S_OK), NamedOffer(kUrlName, "u")},
         kAll,
         DV_E_FORMATETC,
         DROPEFFECT_NONE,
         {CF_TEXT}},
        {"no enumerator", {TextOffer("a")}, kAll, E_FAIL, DROPEFFECT_NONE, {}, true, true},
    };
    for (const EnterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new component for each case, so no format template or result carries over.
        Recorder target(c.assigned);
        target.drop.EnabledTarget = c.enabled;
        ScriptedDataObject data(c.offers);
        data.refuseEnumeration = c.refuseEnumeration;
        // Starts at 7, so "disabled" can show it untouched while the other refusals must show 0.
        DWORD effect = kAllowed;
        EXPECT_EQ(target.Enter(data, effect), c.result);
        EXPECT_EQ(target.drop.DropTarget()->CallResult(), c.result);
        EXPECT_EQ(effect, c.effect);
        EXPECT_EQ(data.queried, c.queried);
        // Entering only asks: no data may be fetched before the drop.
        EXPECT_TRUE(data.fetched.empty());
        EXPECT_TRUE(data.AllReleasedOnce());
    }
}

// One drop: the list offered, the events assigned, and what must be raised, returned and fetched.
struct DropCase {
    const char* name;
    std::vector<Offer> offers;
    unsigned assigned;
    // The events in order, each with its prefix and content, as the Recorder writes them.
    std::vector<std::string> events;
    HRESULT result;
    // The GetData calls in order. Calls that failed are listed too, as in the case with CF_TEXT
    // and then a URL that cannot be fetched.
    std::vector<UINT> fetched;
    bool refuseEnumeration = false;
};

TEST(DropTarget, DropServesEntriesInTheSourcesOrderUntilAUrl) {
    const UINT url = Registered(kUrlName), html = Registered(kHtmlName);
    // The text with its terminating zero, as a real block has it; the event must receive it
    // without the zero.
    const std::string utf8Text = kUtf8Title + '\0';
    // The same four characters as kUtf8Title, in UTF-16.
    const std::wstring wide = L"标题正文";
    // Four characters and the zero at 2 bytes each are 10 bytes.
    const std::string unicodeAsStream(reinterpret_cast<const char*>(wide.c_str()), 10);

    const std::vector<DropCase> cases = {
        {"Unicode text alone is the text",
         {UnicodeOffer(L"标题")},
         kAll,
         {"text:标题"},
         S_OK,
         {CF_UNICODETEXT}},
        {"text listed twice fires twice",
         {TextOffer("标题"), TextOffer("标题")},
         kText,
         {"text:标题", "text:标题"},
         S_OK,
         {CF_TEXT, CF_TEXT}},
        {"text, URL, HTML: the URL ends the walk",
         {TextOffer("正文"), NamedOffer(kUrlName, "http://a.cn/"), NamedOffer(kHtmlName, "<b>")},
         kAll,
         {"text:正文", "url:http://a.cn/"},
         S_OK,
         {CF_TEXT, url}},
        {"a URL listed first fires alone",
         {NamedOffer(kUrlName, "http://a.cn/"), TextOffer("正文")},
         kAll,
         {"url:http://a.cn/"},
         S_OK,
         {url}},
        {"one-blank HTML is not served",
         {NamedOffer(kOneBlankHtml, "<b>"), TextOffer("a")},
         kAll,
         {"text:a"},
         S_OK,
         {CF_TEXT}},
        {"three-blank HTML is served and the walk goes on",
         {NamedOffer(kHtmlName, "<p>x</p>"), TextOffer("a")},
         kAll,
         {"html:<p>x</p>", "text:a"},
         S_OK,
         {html, CF_TEXT}},
        {"an entry in two media at once is served",
         {BlockOffer(CF_TEXT, std::string("ab\0", 3), TYMED_HGLOBAL | TYMED_ISTREAM)},
         kText,
         {"text:ab"},
         S_OK,
         {CF_TEXT}},
        {"a format whose event is unassigned is passed over",
         {TextOffer("a"), NamedOffer(kHtmlName, "<b>")},
         kHtml,
         {"html:<b>"},
         S_OK,
         {html}},
        {"text ends at its first zero byte",
         {BlockOffer(CF_TEXT, std::string("ab\0cd\0", 6))},
         kText,
         {"text:ab"},
         S_OK,
         {CF_TEXT}},
        {"text without a zero byte fills its block",
         {BlockOffer(CF_TEXT, "abc")},
         kText,
         {"text:abc"},
         S_OK,
         {CF_TEXT}},
        {"a file list naming nothing fires nothing",
         {FilesOffer({})},
         kFiles,
         {},
         S_OK,
         {CF_HDROP}},
        {"a file list of two, in order",
         {FilesOffer({"C:\\a.txt", "D:\\新建\\b.txt"})},
         kFiles,
         {"files:C:\\a.txt|D:\\新建\\b.txt"},
         S_OK,
         {CF_HDROP}},
        {"a failed GetData fires nothing and is the result",
         {TextOffer("a"), Failing(NamedOffer(kUrlName, "u"), S_OK, E_OUTOFMEMORY), TextOffer("b")},
         kAll,
         {"text:a"},
         E_OUTOFMEMORY,
         {CF_TEXT, url}},
        {"a failed GetData, then a served entry",
         {Failing(NamedOffer(kHtmlName, "<b>"), S_OK, DV_E_TYMED), TextOffer("a")},
         kAll,
         {"text:a"},
         S_OK,
         {html, CF_TEXT}},
        {"text handed out as a GDI object fires nothing",
         {GdiOffer(CF_TEXT, [] { return CreateBitmap(1, 1, 1, 1, nullptr); })},
         kText,
         {},
         S_OK,
         {CF_TEXT}},
        {"a GDI bitmap handed out as a memory block fires nothing",
         {BlockOffer(CF_BITMAP, "xx", TYMED_GDI)},
         kBitmap,
         {},
         S_OK,
         {CF_BITMAP}},
        {"no enumerator serves nothing", {TextOffer("a")}, kAll, {}, E_FAIL, {}, true},
        // Chromium-family browsers: UTF-8 in CF_TEXT, the right text in CF_UNICODETEXT.
        {"Unicode text stands for UTF-8 in CF_TEXT",
         {UnicodeOffer(wide), BlockOffer(CF_TEXT, utf8Text)},
         kText,
         {"text:标题正文"},
         S_OK,
         {CF_TEXT, CF_UNICODETEXT}},
        {"Unicode text listed after CF_TEXT",
         {BlockOffer(CF_TEXT, utf8Text), UnicodeOffer(wide)},
         kText,
         {"text:标题正文"},
         S_OK,
         {CF_TEXT, CF_UNICODETEXT}},
        {"CF_TEXT alone keeps its bytes",
         {BlockOffer(CF_TEXT, utf8Text)},
         kText,
         {"text:" + kUtf8Title},
         S_OK,
         {CF_TEXT}},
        {"Unicode text only in a stream is not used",
         {TextOffer("abc"), BlockOffer(CF_UNICODETEXT, unicodeAsStream, TYMED_ISTREAM)},
         kText,
         {"text:abc"},
         S_OK,
         {CF_TEXT}},
        {"Unicode text that fails GetData is not used, nor its result",
         {TextOffer("abc"), Failing(UnicodeOffer(wide), S_OK, E_OUTOFMEMORY)},
         kText,
         {"text:abc"},
         S_OK,
         {CF_TEXT, CF_UNICODETEXT}},
        {"a URL keeps its own bytes beside Unicode text",
         {UnicodeOffer(L"x"), NamedOffer(kUrlName, "http://u/")},
         kAll,
         {"text:x", "url:http://u/"},
         S_OK,
         {CF_UNICODETEXT, url}},
        {"a GBK URL keeps its bytes",
         {NamedOffer(kUrlName, "http://u/新闻")},
         kUrl,
         {"url:http://u/新闻"},
         S_OK,
         {url}},
        // Drags measured from Wine's bridge for an X program's selection and link: no CF_TEXT
        // and no URLFormat; text/x-moz-url holds the URL, a line feed and the link text.
        {"selected text through Wine's bridge: the first Unicode text only",
         {UnicodeOffer(wide), UnicodeOffer(wide), UnicodeOffer(L"x"),
          NamedOffer(kOneBlankHtml, "<p>")},
         kAll,
         {"text:标题正文"},
         S_OK,
         {CF_UNICODETEXT}},
        {"a link through Wine's bridge: its URL, percent-encoded as UTF-8",
         {WideNamedOffer(kMozUrlName, L"http://a.cn/新 闻?q=1\n链接"),
          UnicodeOffer(L"http://a.cn/"), NamedOffer(kOneBlankHtml, "<a>"),
          NamedOffer(kNetscapeUrlName, "http://b/")},
         kAll,
         {"url:http://a.cn/%E6%96%B0 %E9%97%BB?q=1"},
         S_OK,
         {Registered(kMozUrlName)}},
        // A Chromium-style drag on Windows: UTF-8 in CF_TEXT, then both URL formats.
        {"Chromium on Windows: text, then the Unicode URL ends the walk",
         {UnicodeOffer(L"http://a.cn/新"),
          BlockOffer(CF_TEXT, "http://a.cn/\xE6\x96\xB0" + std::string(1, '\0')),
          WideNamedOffer(kUrlWideName, L"http://a.cn/新"), NamedOffer(kUrlName, "http://a.cn/?")},
         kAll,
         {"text:http://a.cn/新", "url:http://a.cn/%E6%96%B0"},
         S_OK,
         {CF_TEXT, CF_UNICODETEXT, Registered(kUrlWideName)}},
        {"a Netscape URL: its first line, UTF-8 percent-encoded",
         {NamedOffer(kNetscapeUrlName, "http://a/\xE6\x96\xB0\r\ntext"), TextOffer("after")},
         kAll,
         {"url:http://a/%E6%96%B0"},
         S_OK,
         {Registered(kNetscapeUrlName)}},
        {"a Mozilla URL with CR LF and a character outside the BMP",
         {WideNamedOffer(kMozUrlName, L"http://a/\U0001F600\r\nx")},
         kUrl,
         {"url:http://a/%F0%9F%98%80"},
         S_OK,
         {Registered(kMozUrlName)}},
        // Zero-byte blocks cannot be locked; they are empty, and the walk goes on.
        {"an empty text block is empty text, and the URL after it counts",
         {BlockOffer(CF_TEXT, ""), NamedOffer(kUrlName, "http://u/")},
         kAll,
         {"text:", "url:http://u/"},
         S_OK,
         {CF_TEXT, url}},
        {"an empty Unicode stand-in falls back to the CF_TEXT bytes",
         {TextOffer("abc"), BlockOffer(CF_UNICODETEXT, "")},
         kText,
         {"text:abc"},
         S_OK,
         {CF_TEXT, CF_UNICODETEXT}},
        {"an empty Unicode text alone is empty text",
         {BlockOffer(CF_UNICODETEXT, "")},
         kText,
         {"text:"},
         S_OK,
         {CF_UNICODETEXT}},
        {"empty HTML, DIB and file-list blocks, then text",
         {BlockOffer(html, ""), BlockOffer(CF_DIB, ""), BlockOffer(CF_HDROP, ""), TextOffer("a")},
         kAll,
         {"html:", "text:a"},
         S_OK,
         {html, CF_DIB, CF_HDROP, CF_TEXT}},
        {"an empty URL block",
         {BlockOffer(Registered(kUrlWideName), ""), TextOffer("a")},
         kAll,
         {"url:"},
         S_OK,
         {Registered(kUrlWideName)}},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder target(c.assigned);
        ScriptedDataObject data(c.offers);
        data.refuseEnumeration = c.refuseEnumeration;
        EXPECT_EQ(target.Drop(data), c.result);
        EXPECT_EQ(target.events, c.events);
        EXPECT_EQ(data.fetched, c.fetched);
        // Compares the count of media given out with the count released, so a leak shows even
        // where the events are right.
        EXPECT_EQ(data.MediaHandedOut(), static_cast<int>(data.releasedFormats.size()));
        // Catches a medium freed twice, which the two totals alone could hide.
        EXPECT_TRUE(data.AllReleasedOnce());
    }
}

TEST(DropTarget, EveryEventGetsTheDropTargetAsSender) {
    Recorder target(kAll);
    // For the two events that do not go through Seen and so leave no entry in senders.
    TMOleDropTarget* seen[2] = {};
    target.drop.OnDragOver = [&](TMOleDropTarget* s, DWORD, POINTL, DWORD&) { seen[0] = s; };
    target.drop.OnDragLeave = [&](TMOleDropTarget* s) { seen[1] = s; };
    // The URL is listed last because it ends the walk; placed earlier, it would keep the other
    // events from being raised.
    ScriptedDataObject data({FilesOffer({"C:\\a"}), TextOffer("a"), NamedOffer(kUrlName, "u")});
    DWORD effect = kAllowed;
    target.drop.DropTarget()->DragOver(0, kPoint, &effect);
    target.drop.DropTarget()->DragLeave();
    target.Drop(data);
    // One sender each for the files, the text and the URL. Checked with ASSERT, since the loop
    // below would pass on an empty list.
    ASSERT_EQ(target.senders.size(), 3u);
    for (TMOleDropTarget* sender : target.senders) EXPECT_EQ(sender, target.drop.DropTarget());
    EXPECT_EQ(seen[0], target.drop.DropTarget());
    EXPECT_EQ(seen[1], target.drop.DropTarget());
    EXPECT_EQ(target.drop.DropTarget()->HostComponent(), &target.drop);
}

TEST(DropTarget, RawEnterAndDropEventsReplaceTheFormatHandlingAndFail) {
    Recorder target(kAll);
    // A value that is neither none nor the allowed set, so the check below also proves that the
    // handler ran.
    DWORD effectSeen = 0xFF;
    // Copies of the format template as each handler found it, taken before the handler changes it.
    FORMATETC enterTemplate{}, dropTemplate{};
    IDataObject* dataSeen = nullptr;
    target.drop.OnDragEnter = [&](TMOleDropTarget*, IDataObject* d, DWORD keys, POINTL pt,
                                  DWORD& effect, FORMATETC& format) {
        EXPECT_EQ(keys, DWORD(MK_LBUTTON));
        EXPECT_EQ(pt.x, kPoint.x);
        dataSeen = d;
        effectSeen = effect;
        enterTemplate = format;
        format.cfFormat = CF_HDROP;  // stays for the next raw event
        // Must reach the caller, even though the call itself reports failure.
        effect = DROPEFFECT_LINK;
    };
    // Only looks at the template. Having this handler assigned also turns off the Recorder's own
    // check of the effect.
    target.drop.OnDragDrop = [&](TMOleDropTarget*, IDataObject*, DWORD, POINTL, DWORD&,
                                 FORMATETC& format) { dropTemplate = format; };
    ScriptedDataObject data({TextOffer("a")});

    DWORD effect = kAllowed;
    // The raw handler returned normally, and the call still gives E_FAIL: taking over the event
    // does not count as accepting the drag.
    EXPECT_EQ(target.Enter(data, effect), E_FAIL);
    EXPECT_EQ(dataSeen, &data);
    // The handler starts from none, not from the 7 that the caller passed in.
    EXPECT_EQ(effectSeen, DWORD(DROPEFFECT_NONE));
    EXPECT_EQ(effect, DWORD(DROPEFFECT_LINK));
    // Before a handler changes it, the template describes plain text in a memory block.
    EXPECT_EQ(enterTemplate.cfFormat, CF_TEXT);
    EXPECT_EQ(enterTemplate.ptd, nullptr);
    EXPECT_EQ(enterTemplate.dwAspect, DWORD(DVASPECT_CONTENT));
    EXPECT_EQ(enterTemplate.lindex, -1);
    EXPECT_EQ(enterTemplate.tymed, DWORD(TYMED_HGLOBAL));

    EXPECT_EQ(target.Drop(data), E_FAIL);
    // The number set while entering is still there at the drop: both raw events share one
    // template.
    EXPECT_EQ(dropTemplate.cfFormat, CF_HDROP);
    EXPECT_EQ(target.drop.DropTarget()->FormatTemplate().cfFormat, CF_HDROP);
    // A text event is assigned and text is offered, so empty lists here show that the raw handlers
    // replaced the walk altogether.
    EXPECT_TRUE(target.events.empty());
    EXPECT_TRUE(data.queried.empty());
    EXPECT_TRUE(data.fetched.empty());
}

TEST(DropTarget, DragOverLeavesTheEffectAsPassedUnlessItsHandlerChangesIt) {
    Recorder target(kAll);
    TMOleDropTarget& dropTarget = *target.drop.DropTarget();
    ScriptedDataObject data({TextOffer("a")});
    DWORD effect = kAllowed;
    // Enters first, as a real drag does; this turns the effect from 7 into copy.
    ASSERT_EQ(target.Enter(data, effect), S_OK);
    ASSERT_EQ(effect, DWORD(DROPEFFECT_COPY));

    // Set back to 7, to show that moving over does not repeat the copy effect chosen on entering.
    effect = kAllowed;
    EXPECT_EQ(dropTarget.DragOver(MK_LBUTTON, kPoint, &effect), S_OK);
    EXPECT_EQ(effect, kAllowed);

    target.drop.OnDragOver = [](TMOleDropTarget*, DWORD keys, POINTL, DWORD& effect) {
        // The call below passes only the left button, so link is expected; move would mean that
        // the keys did not arrive as passed.
        effect = keys & MK_SHIFT ? DROPEFFECT_MOVE : DROPEFFECT_LINK;
    };
    EXPECT_EQ(dropTarget.DragOver(MK_LBUTTON, kPoint, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_LINK));

    int leaves = 0;
    // Without a handler, leaving still succeeds; the second call has one, so the count ends at 1
    // and not 2.
    EXPECT_EQ(dropTarget.DragLeave(), S_OK);
    target.drop.OnDragLeave = [&](TMOleDropTarget*) { ++leaves; };
    EXPECT_EQ(dropTarget.DragLeave(), S_OK);
    EXPECT_EQ(leaves, 1);
}

TEST(DropTarget, DisabledTargetRefusesEnterButStillRunsOverLeaveAndDrop) {
    Recorder target(kText);
    // The switch is consulted on entering only, so the calls that follow act as if the target were
    // enabled.
    target.drop.EnabledTarget = false;
    int overs = 0, leaves = 0;
    target.drop.OnDragOver = [&](TMOleDropTarget*, DWORD, POINTL, DWORD&) { ++overs; };
    target.drop.OnDragLeave = [&](TMOleDropTarget*) { ++leaves; };
    ScriptedDataObject data({TextOffer("a")});
    DWORD effect = kAllowed;
    EXPECT_EQ(target.Enter(data, effect), E_FAIL);
    // Unlike other refusals, this one does not set the effect to none.
    EXPECT_EQ(effect, kAllowed);
    EXPECT_EQ(target.drop.DropTarget()->DragOver(0, kPoint, &effect), S_OK);
    EXPECT_EQ(target.drop.DropTarget()->DragLeave(), S_OK);
    // The text is still served, so switching the target off does not by itself stop a drop that is
    // called directly.
    EXPECT_EQ(target.Drop(data), S_OK);
    EXPECT_EQ(overs, 1);
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(target.events, std::vector<std::string>{"text:a"});
}

// LOGPALETTE has room for a single entry, so the second one follows it in the struct and the count
// says 2. CreatePalette copies the values, which lets the local struct go.
HPALETTE TwoColourPalette() {
    struct {
        LOGPALETTE header;
        PALETTEENTRY second;
    } logical{{0x300, 2, {{10, 20, 30, 0}}}, {40, 50, 60, 0}};
    return CreatePalette(&logical.header);
}

// A device-dependent bitmap in the screen's format. The caller owns it; in the offers below it is
// made when the data object hands it out.
HBITMAP ScreenBitmap(int width, int height) {
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

// One drop in which the events given by the bits in throwing fail.
struct ThrowCase {
    const char* name;
    std::vector<Offer> offers;
    unsigned throwing;
    std::vector<std::string> events;
};

TEST(DropTarget, AHandlerThatThrowsEndsTheDropWithEFailAfterTheCleanUp) {
    // The walk must end at the handler that throws. Two text entries with a throwing text event
    // give a single "text:a", and the text behind the files or the HTML does not arrive. The
    // bitmap case holds two media at that moment, the bitmap and its palette, and both have to be
    // released.
    const std::vector<ThrowCase> cases = {
        {"text", {TextOffer("a"), TextOffer("a")}, kText, {"text:a"}},
        {"text read from Unicode",
         {UnicodeOffer(L"标题"), TextOffer("x"), TextOffer("x")},
         kText,
         {"text:标题"}},
        {"files", {FilesOffer({"C:\\a"}), TextOffer("a")}, kFiles, {"files:C:\\a"}},
        {"URL", {NamedOffer(kUrlName, "u")}, kUrl, {"url:u"}},
        {"HTML", {NamedOffer(kHtmlName, "h"), TextOffer("a")}, kHtml, {"html:h"}},
        {"bitmap with its palette",
         {GdiOffer(CF_BITMAP, [] { return ScreenBitmap(3, 2); }),
          GdiOffer(CF_PALETTE, TwoColourPalette)},
         kBitmap,
         {"bitmap"}},
    };
    for (const ThrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All events are assigned and only one throws, so an event raised after the failure would
        // show in the list.
        Recorder target(kAll, c.throwing);
        ScriptedDataObject data(c.offers);
        // The Recorder checks besides that the effect became none, so a source that moves its data
        // does not delete it.
        EXPECT_EQ(target.Drop(data), E_FAIL);
        EXPECT_EQ(target.events, c.events);
        EXPECT_TRUE(data.AllReleasedOnce());
    }

    // The second part covers the handlers that take no format. An exception must not cross a COM
    // method, so each call has to turn it into E_FAIL.
    Recorder target(kAll);
    target.drop.OnDragOver = [](TMOleDropTarget*, DWORD, POINTL, DWORD&) {
        throw std::runtime_error("x");
    };
    // An int is not a std::exception, so catching that type alone would let it through.
    target.drop.OnDragLeave = [](TMOleDropTarget*) { throw 42; };
    target.drop.OnDragEnter = [](TMOleDropTarget*, IDataObject*, DWORD, POINTL, DWORD&,
                                 FORMATETC&) { throw std::bad_alloc(); };
    ScriptedDataObject data({TextOffer("a")});
    DWORD effect = kAllowed;
    EXPECT_EQ(target.Enter(data, effect), E_FAIL);
    EXPECT_EQ(target.drop.DropTarget()->DragOver(0, kPoint, &effect), E_FAIL);
    EXPECT_EQ(target.drop.DropTarget()->DragLeave(), E_FAIL);
}

TEST(DropTarget, AGdiBitmapIsCopiedWithItsPaletteWhenOneIsOffered) {
    for (const bool withPalette : {true, false}) {
        SCOPED_TRACE(withPalette ? "with a palette" : "without a palette");
        Recorder target(kBitmap);
        // Filled by the lambda when the data object creates the bitmap, to be compared with the
        // handle the event saw.
        HBITMAP offered = nullptr;
        std::vector<Offer> offers = {
            GdiOffer(CF_BITMAP, [&] { return offered = ScreenBitmap(3, 2); })};
        if (withPalette) offers.push_back(GdiOffer(CF_PALETTE, TwoColourPalette));
        ScriptedDataObject data(offers);

        EXPECT_EQ(target.Drop(data), S_OK);
        // ASSERT, because the next line takes the first element.
        ASSERT_EQ(target.bitmaps.size(), 1u);
        const BitmapSeen& seen = target.bitmaps[0];
        EXPECT_EQ(seen.width, 3);
        EXPECT_EQ(seen.height, 2);
        EXPECT_NE(seen.handle, offered);  // a copy: the medium's bitmap is the source's
        // The palette is asked for in both rounds. Where none is offered the request fails, and
        // the bitmap is still delivered.
        EXPECT_EQ(data.fetched, (std::vector<UINT>{CF_BITMAP, CF_PALETTE}));
        if (withPalette) {
            ASSERT_EQ(seen.palette.size(), 2u);
            // The green value of the second entry in TwoColourPalette, so the palette's content
            // arrived and not just its size.
            EXPECT_EQ(seen.palette[1].peGreen, 50);
            // The palette is released before the bitmap, the reverse of the order in which they
            // were fetched.
            EXPECT_EQ(data.releasedFormats, (std::vector<UINT>{CF_PALETTE, CF_BITMAP}));
        } else {
            EXPECT_TRUE(seen.palette.empty());
            // The failed request for a palette handed out no medium, so there is only the bitmap
            // to release.
            EXPECT_EQ(data.releasedFormats, std::vector<UINT>{CF_BITMAP});
        }
        EXPECT_TRUE(data.AllReleasedOnce());
    }
}

// A packed DIB of 2x2 pixels: info header, colour table (or masks), then the pixels, whose
// bytes count up so that a shifted read shows.
std::string PackedDib(WORD bits, DWORD compression, const std::string& table,
                      std::size_t extra = 0) {
    // Width and height 2, one plane. The fields left out are 0, and 0 for the number of colours
    // means the full table of that depth.
    BITMAPINFOHEADER header{sizeof header, 2, 2, 1, bits, compression};
    std::string block(reinterpret_cast<const char*>(&header), sizeof header);
    block += table;
    // The padded length of a 2-pixel row: 4 bytes at 1 bit, 8 bytes at 24 bits.
    const std::size_t stride = (2 * bits + 31) / 32 * 4;
    // Bytes run 1, 8, 15 and so on, wrapping at 256. As 7 is odd, no value repeats within 256
    // bytes, so a wrong offset cannot match by chance. The extra bytes follow the image.
    for (std::size_t i = 0; i < 2 * stride + extra; ++i) block += static_cast<char>(i * 7 + 1);
    return block;
}

// Cuts the two padded rows out of the block and leaves anything extra behind them: 16 bytes at 24
// bits.
std::string Pixels(const std::string& block, std::size_t offset, WORD bits) {
    return block.substr(offset, (2 * bits + 31) / 32 * 4 * 2);
}

TEST(DropTarget, ADibIsLoadedWithItsColourTableAndPixelsAtEveryDepth) {
    // Entries are stored as blue, green, red and a zero, so the second colour has red 0x40. The
    // length is given because the bytes contain zeros.
    const std::string twoColours("\x30\x20\x10\x00\x60\x50\x40\x00", 8);
    // Two real colours, then zeros up to the full count: 16 colours give 8 + 14 * 4 = 64 bytes.
    auto table = [&](int colours) { return twoColours + std::string((colours - 2) * 4, '\0'); };
    // Three little-endian 32-bit masks: 0xF800, 0x07E0 and 0x001F.
    const std::string masks("\x00\xF8\x00\x00\xE0\x07\x00\x00\x1F\x00\x00\x00", 12);
    struct Case {
        WORD bits;
        DWORD compression;
        std::string table;
        std::size_t extra;
    };
    // The pixels start behind the header and whatever table the depth calls for: at 48 for 1 bit,
    // at 52 with masks and at 40 for plain 24 bits. The last case has 100 bytes behind the image,
    // since a memory block may be larger than what was asked for.
    const Case cases[] = {
        {1, BI_RGB, table(2), 0}, {4, BI_RGB, table(16), 0}, {8, BI_RGB, table(256), 0},
        {24, BI_RGB, "", 0},      {16, BI_RGB, "", 0},       {32, BI_BITFIELDS, masks, 0},
        {24, BI_RGB, "", 100},  // the block is larger than its image
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, compression " << c.compression);
        Recorder target(kBitmap);
        const std::string block = PackedDib(c.bits, c.compression, c.table, c.extra);
        ScriptedDataObject data({BlockOffer(CF_DIB, block)});
        EXPECT_EQ(target.Drop(data), S_OK);
        ASSERT_EQ(target.bitmaps.size(), 1u);
        const BitmapSeen& seen = target.bitmaps[0];
        EXPECT_EQ(seen.width, 2);
        EXPECT_EQ(seen.height, 2);
        EXPECT_EQ(seen.bitCount, c.bits);
        // 40 is the size of the header. A loader that misjudges the table's length would read
        // shifted pixels and fail here.
        EXPECT_EQ(seen.pixels, Pixels(block, 40 + c.table.size(), c.bits));
        // Only depths up to 8 bits have a colour table.
        if (c.bits <= 8) {
            ASSERT_EQ(seen.colours.size(), 2u);
            // Red of the second entry: 0x60 here would mean that red and blue were swapped.
            EXPECT_EQ(seen.colours[1].rgbRed, 0x40);
        }
        // The first mask is enough to show that the masks were taken from the block and not left
        // at a default.
        if (c.compression == BI_BITFIELDS) {
            EXPECT_EQ(seen.masks[0], 0xF800u);
        }
        EXPECT_TRUE(data.AllReleasedOnce());
    }
}

TEST(DropTarget, ADibThatCannotBeLoadedIsSkippedAndTheWalkGoesOn) {
    // 40 bytes of header and 16 of pixels, 56 in all; the broken blocks below are mostly cut from
    // it.
    const std::string whole = PackedDib(24, BI_RGB, "");
    // Each block breaks one condition: 39 bytes are one short of the header, 55 are one short of
    // the pixels, and clearing the bytes 4 to 7 makes the width 0. The run-length and PNG images
    // have a compression that is not loaded.
    const struct {
        const char* name;
        std::string block;
    } cases[] = {
        {"shorter than a header", std::string(39, '\x01')},
        {"pixels cut short", whole.substr(0, whole.size() - 1)},
        {"run-length encoded", PackedDib(8, BI_RLE8, std::string(1024, '\0'))},
        {"PNG inside", PackedDib(24, BI_PNG, "")},
        {"no width", whole.substr(0, 4) + std::string(4, '\0') + whole.substr(8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder target(kAll);
        // The text behind the DIB shows that a bad image does not stop the walk.
        ScriptedDataObject data({BlockOffer(CF_DIB, c.block), TextOffer("a")});
        // S_OK, since the text was the last entry served.
        EXPECT_EQ(target.Drop(data), S_OK);
        EXPECT_EQ(target.events, std::vector<std::string>{"text:a"});
        EXPECT_TRUE(data.AllReleasedOnce());
    }
}

// A recorded list as offers: each format under its name, with the recorded block.
std::vector<Offer> Offers(const std::vector<BridgeFormat>& formats) {
    std::vector<Offer> offers;
    for (const BridgeFormat& format : formats) {
        std::string bytes;
        // Takes two digits at a time and stops at the string's end; testing the first digit before
        // the second avoids reading past the zero.
        for (const char* digit = format.hex; digit[0] && digit[1]; digit += 2)
            bytes += static_cast<char>(std::stoi(std::string(digit, 2), nullptr, 16));
        const std::string name = format.name;
        // A standard format is recorded by number, so "CF_13" becomes 13, which is CF_UNICODETEXT.
        // Other names are registered, because their numbers can differ from one session to the
        // next.
        offers.push_back(BlockOffer(
            name.rfind("CF_", 0) == 0 ? std::stoul(name.substr(3)) : Registered(format.name),
            bytes));
    }
    return offers;
}

// A UTF-8 text as Unicode text widened one unit per byte, with its zero.
Offer WidenedUtf8Offer(const std::string& utf8) {
    std::wstring units;
    // Through unsigned char first: the byte 0xC3 must become the unit 0x00C3, and a signed char
    // would be extended to 0xFFC3.
    for (const char byte : utf8) units += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    return UnicodeOffer(units);
}

TEST(DropTarget, TextFromXProgramsThroughWinesBridgeArrivesAsSelected) {
    // A format name that states its own character set; this is the declared text in the cases
    // below.
    const char* const kUtf8Name = "text/plain;charset=utf-8";
    // Registered once here for the expected fetch lists.
    const UINT utf8 = Registered(kUtf8Name);
    // The texts below, in UTF-8 (the source file's own encoding holds them in GBK).
    const std::string kUtf8Cafe = "Caf\xC3\xA9";
    const std::string kUtf8Browser = "\xE6\xB5\x8F\xE8\xA7\x88\xE5\x99\xA8";  // 浏览器

    // Without CF_TEXT, declared text is preferred to Unicode text, and each selection raises one
    // text event. For Firefox only the declared format is fetched. If that fetch fails, the
    // Unicode text is fetched next. If the fetch works but the bytes do not decode, as with a lone
    // 0xE9, the drop ends with E_FAIL and no event.
    const std::vector<DropCase> cases = {
        // Firefox's first Unicode text is its UTF-8 read as Latin-1; the declared one is right.
        {"Firefox: a two-line paragraph",
         Offers(kFirefoxText),
         kAll,
         {"text:浏览器标题\n浏览器正文"},
         S_OK,
         {utf8}},
        {"Firefox: a link keeps its URL format, which ends the walk",
         Offers(kFirefoxLink),
         kAll,
         {"url:http://127.0.0.1:1/news.html"},
         S_OK,
         {Registered(kMozUrlName)}},
        {"Chromium: its Unicode text is right and stays",
         Offers(kChromiumText),
         kAll,
         {"text:浏览器标题\r\n浏览器正文"},
         S_OK,
         {CF_UNICODETEXT}},
        {"Mousepad: the declared text, the same as its Unicode text",
         Offers(kMousepadText),
         kAll,
         {"text:编辑器标题\r\n编辑器正文\r\n"},
         S_OK,
         {utf8}},
        // Unicode text alone: widened UTF-8 is read as the UTF-8 it is; Latin-1 stays.
        {"widened UTF-8 alone",
         {WidenedUtf8Offer(kUtf8Browser)},
         kText,
         {"text:浏览器"},
         S_OK,
         {CF_UNICODETEXT}},
        {"widened UTF-8 of a Latin letter",
         {WidenedUtf8Offer(kUtf8Cafe)},
         kText,
         {"text:Café"},
         S_OK,
         {CF_UNICODETEXT}},
        {"genuine Latin-1 is not re-read",
         {UnicodeOffer(L"Café")},
         kText,
         {"text:Café"},
         S_OK,
         {CF_UNICODETEXT}},
        // What the declared set cannot decode is refused: the Unicode text of the same bytes
        // would be garbled.
        {"declared UTF-8 that is not UTF-8 is refused",
         {UnicodeOffer(L"Caf\u00E9"), NamedOffer(kUtf8Name, "Caf\xE9")},
         kAll,
         {},
         E_FAIL,
         {utf8}},
        {"declared text that cannot be fetched leaves the Unicode text",
         {WidenedUtf8Offer(kUtf8Browser),
          Failing(NamedOffer(kUtf8Name, kUtf8Browser), S_OK, E_OUTOFMEMORY)},
         kText,
         {"text:浏览器"},
         S_OK,
         {utf8, CF_UNICODETEXT}},
        {"declared text listed first is served there, once",
         {NamedOffer(kUtf8Name, kUtf8Browser), NamedOffer(kUrlName, "http://u/"),
          UnicodeOffer(L"x")},
         kAll,
         {"text:浏览器", "url:http://u/"},
         S_OK,
         {utf8, Registered(kUrlName)}},
        // Where CF_TEXT is offered, today's order holds: CF_TEXT, with Unicode text standing in.
        {"a CF_TEXT source keeps its text",
         {TextOffer("abc"), NamedOffer(kUtf8Name, kUtf8Browser)},
         kText,
         {"text:abc"},
         S_OK,
         {CF_TEXT}},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases differ in the events assigned, so each one gets its own Recorder.
        Recorder target(c.assigned);
        ScriptedDataObject data(c.offers);
        EXPECT_EQ(target.Drop(data), c.result);
        EXPECT_EQ(target.events, c.events);
        // The text alone would not show which format it was read from; the fetch list does.
        EXPECT_EQ(data.fetched, c.fetched);
        EXPECT_TRUE(data.AllReleasedOnce());
    }
}

TEST(DropTarget, AFileListIsServedOnlyWhenItLiesWholeInsideItsBlock) {
    // Four characters and two zeros: the first zero ends the name, the second ends the list. The
    // explicit length keeps both.
    const std::string oneName("C:\\a\0\0", 6);
    // The header takes 20 bytes, so an offset of 1000 leads out of these small blocks and 4 leads
    // back into the header. The next cases drop one zero or both. The UTF-16 list without its end
    // has 5 units and a single odd byte: half a zero unit must not pass for the end.
    const struct {
        const char* name;
        Offer offer;
        std::vector<std::string> events;
    } cases[] = {
        {"well formed",
         RawFilesOffer(sizeof(DROPFILES), false, oneName),
         {"files:C:\\a", "text:b"}},
        {"UTF-16 names",
         RawFilesOffer(sizeof(DROPFILES), true, WideBytes(std::wstring(L"C:\\新\0\0", 6))),
         {"files:C:\\新", "text:b"}},
        {"names past the block", RawFilesOffer(1000, false, oneName), {"text:b"}},
        {"names inside the header", RawFilesOffer(4, false, oneName), {"text:b"}},
        {"no zero after the last name",
         RawFilesOffer(sizeof(DROPFILES), false, "C:\\a"),
         {"text:b"}},
        {"no zero ending the list",
         RawFilesOffer(sizeof(DROPFILES), false, std::string("C:\\a\0", 5)),
         {"text:b"}},
        {"UTF-16 names without their end",
         RawFilesOffer(sizeof(DROPFILES), true, WideBytes(std::wstring(L"C:\\a\0", 5)) + '\0'),
         {"text:b"}},
        {"shorter than its header", BlockOffer(CF_HDROP, "abc"), {"text:b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder target(kAll);
        // The text behind the list shows that a refused list does not stop the walk; it has to
        // arrive in each case.
        ScriptedDataObject data({c.offer, TextOffer("b")});
        // A refused list does not make the drop fail, since the text after it is served.
        EXPECT_EQ(target.Drop(data), S_OK);
        EXPECT_EQ(target.events, c.events);
        EXPECT_TRUE(data.AllReleasedOnce());
    }
}

}  // namespace
