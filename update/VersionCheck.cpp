#include "update/VersionCheck.h"

#include <windows.h>
#include <msxml2.h>
#include <objbase.h>
#include <shlwapi.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "settings/Settings.h"
#include "update/HttpGet.h"
#include "update/VersionText.h"

double ServerVersion = 0;

namespace {

constexpr std::uint32_t kWaitLimitMs = 3000;
// The document is a few hundred bytes; a server that sends more, or takes long, has nothing to
// say.
constexpr std::uint32_t kFetchLimitMs = 10000;
constexpr std::uint64_t kDocumentLimit = 64 * 1024;
constexpr wchar_t kVersionElement[] = L"banben";

// The newest parser first; older systems and Wine carry only version 3.
constexpr CLSID kDomDocument60 = {
    0x88d96a05, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
constexpr CLSID kDomDocument30 = {
    0xf5078f32, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};
// The interface that carries setProperty; the import library lacks its identifier.
constexpr IID kDomDocument2Interface = {
    0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

[[noreturn]] void Fail(const char* reason) {
    throw std::runtime_error(std::string("版本文件无效: ") + reason);
}

void Check(HRESULT result, const char* reason) {
    if (FAILED(result)) Fail(reason);
}

struct ComReleaser {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <class T>
using ComRef = std::unique_ptr<T, ComReleaser>;

// Takes the reference an interface call hands out through its out parameter.
template <class T>
class Out {
public:
    explicit Out(ComRef<T>& target) : target_(target) {}
    ~Out() { target_.reset(raw_); }
    operator T**() { return &raw_; }

private:
    ComRef<T>& target_;
    T* raw_ = nullptr;
};

struct BstrFreer {
    void operator()(BSTR text) const { SysFreeString(text); }
};
using Bstr = std::unique_ptr<OLECHAR, BstrFreer>;

struct OwnedVariant {
    OwnedVariant() { VariantInit(&value); }
    ~OwnedVariant() { VariantClear(&value); }
    OwnedVariant(const OwnedVariant&) = delete;
    OwnedVariant& operator=(const OwnedVariant&) = delete;
    VARIANT value;
};

// COM for this thread while the object lives, when the thread has none yet.
class ComApartment {
public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT result_;
};

// A document type declares entities that expand or are fetched (a \\host\share fetch hands
// the user's NTLM hash to the host), and schemas are fetched: the version document needs
// neither. Looked for in the bytes of every form MSXML reads, ahead of the parser, as MSXML 3
// and Wine's do not all honour the prohibition set below.
void RefuseDocumentType(const std::string& bytes) {
    std::string lower(bytes);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string_view marker : {"<!doctype", "x-schema:"}) {
        std::string utf16le, utf16be;
        for (const char c : marker) {
            utf16le += {c, '\0'};
            utf16be += {'\0', c};
        }
        for (const std::string& form : {std::string(marker), utf16le, utf16be}) {
            if (lower.find(form) != std::string::npos) Fail("含有文档类型或架构");
        }
    }
}

// The first character is '<' in one of the forms looked through above (after a byte-order
// mark, blanks and line breaks), and the text is not in UTF-7, which could spell a document
// type in other bytes.
void RefuseUnknownForm(const std::string& bytes) {
    std::string_view text(bytes);
    for (const std::string_view mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
        if (text.starts_with(mark)) {
            text.remove_prefix(mark.size());
            break;
        }
    }
    const std::size_t first = text.find_first_not_of(std::string_view(" \t\r\n\0", 5));
    if (first == std::string_view::npos || text[first] != '<') Fail("不是 XML");
    std::string lower(bytes.substr(0, 256));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("utf-7") != std::string::npos) Fail("编码不支持");
}

void SetProperty(IXMLDOMDocument& document, const wchar_t* name, VARIANT value) {
    ComRef<IXMLDOMDocument2> document2;
    if (FAILED(document.QueryInterface(kDomDocument2Interface,
                                       reinterpret_cast<void**>(static_cast<IXMLDOMDocument2**>(
                                           Out<IXMLDOMDocument2>(document2)))))) {
        return;
    }
    const Bstr property(SysAllocString(name));
    // Versions that do not know a property refuse it; the checks above stand for them.
    document2->setProperty(property.get(), value);
}

// MSXML 6's safe defaults, set for every version: no document type, nothing fetched, nothing
// validated, no deep nesting.
void ProhibitOutsideReferences(IXMLDOMDocument& document) {
    Check(document.put_validateOnParse(VARIANT_FALSE), "validateOnParse");
    Check(document.put_resolveExternals(VARIANT_FALSE), "resolveExternals");
    VARIANT yes;
    VariantInit(&yes);
    yes.vt = VT_BOOL;
    yes.boolVal = VARIANT_TRUE;
    SetProperty(document, L"ProhibitDTD", yes);
    VARIANT no = yes;
    no.boolVal = VARIANT_FALSE;
    SetProperty(document, L"ResolveExternals", no);
    SetProperty(document, L"UseInlineSchema", no);
    VARIANT depth;
    VariantInit(&depth);
    depth.vt = VT_I4;
    depth.lVal = 64;
    SetProperty(document, L"MaxElementDepth", depth);
}

ComRef<IXMLDOMDocument> CreateDocument() {
    ComRef<IXMLDOMDocument> document;
    for (const CLSID& clsid : {kDomDocument60, kDomDocument30}) {
        if (SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                       reinterpret_cast<void**>(static_cast<IXMLDOMDocument**>(
                                           Out<IXMLDOMDocument>(document)))))) {
            return document;
        }
    }
    Fail("没有 XML 解析器");
}

// Parses from a stream over the bytes, so that the declaration's encoding counts.
ComRef<IXMLDOMDocument> ParseDocument(const std::string& bytes) {
    RefuseUnknownForm(bytes);
    RefuseDocumentType(bytes);
    ComRef<IStream> stream(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                             static_cast<UINT>(bytes.size())));
    if (!stream) Fail("内存不足");
    ComRef<IXMLDOMDocument> document = CreateDocument();
    Check(document->put_async(VARIANT_FALSE), "async");
    ProhibitOutsideReferences(*document);
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_UNKNOWN;
    source.punkVal = stream.get();  // borrowed: the stream outlives the call
    VARIANT_BOOL loaded = VARIANT_FALSE;
    Check(document->load(source, &loaded), "load");
    if (loaded != VARIANT_TRUE) Fail("无法解析");
    ComRef<IXMLDOMDocumentType> type;
    Check(document->get_doctype(Out<IXMLDOMDocumentType>(type)), "doctype");
    if (type) Fail("含有文档类型或架构");
    return document;
}

std::string ToAnsi(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    std::string bytes(
        WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), size, bytes.data(), static_cast<int>(bytes.size()),
                        nullptr, nullptr);
    return bytes;
}

std::wstring NodeName(IXMLDOMNode& node) {
    BSTR raw = nullptr;
    Check(node.get_nodeName(&raw), "nodeName");
    const Bstr name(raw);
    return name ? std::wstring(name.get(), SysStringLen(name.get())) : std::wstring();
}

// The text of an element that holds exactly one text or CDATA node; anything else is an error.
std::string NodeValue(IXMLDOMNode& element) {
    ComRef<IXMLDOMNodeList> children;
    Check(element.get_childNodes(Out<IXMLDOMNodeList>(children)), "childNodes");
    long count = 0;
    Check(children->get_length(&count), "length");
    if (count != 1) Fail("banben 没有值");
    ComRef<IXMLDOMNode> child;
    Check(children->get_item(0, Out<IXMLDOMNode>(child)), "item");
    DOMNodeType type = NODE_INVALID;
    Check(child->get_nodeType(&type), "nodeType");
    if (type != NODE_TEXT && type != NODE_CDATA_SECTION) Fail("banben 不是文本");
    OwnedVariant value;
    Check(child->get_nodeValue(&value.value), "nodeValue");
    if (value.value.vt != VT_BSTR || !value.value.bstrVal) return {};
    return ToAnsi(std::wstring_view(value.value.bstrVal, SysStringLen(value.value.bstrVal)));
}

double VersionNumber(IXMLDOMNode& element, char decimalSeparator) {
    const std::optional<double> number = ParseVersion(NodeValue(element), decimalSeparator);
    if (!number) Fail("banben 不是数字");
    return *number;
}

char UserDecimalSeparator() {
    char separator[8] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, sizeof separator) < 2) {
        return '.';
    }
    return separator[0];
}

}  // namespace

std::string VersionDocumentUrl() {
    return "http://" + Servers().UpdateHost + "/drelmont/setxml.asp";
}

void ReadServerVersion(const std::string& documentBytes, char decimalSeparator,
                       double& serverVersion) {
    const ComApartment apartment;
    const ComRef<IXMLDOMDocument> document = ParseDocument(documentBytes);
    ComRef<IXMLDOMElement> root;
    Check(document->get_documentElement(Out<IXMLDOMElement>(root)), "documentElement");
    if (!root) Fail("没有根元素");
    ComRef<IXMLDOMNode> child;
    Check(root->get_firstChild(Out<IXMLDOMNode>(child)), "firstChild");
    while (child) {
        if (NodeName(*child) == kVersionElement) {
            serverVersion = VersionNumber(*child, decimalSeparator);
        }
        ComRef<IXMLDOMNode> next;
        Check(child->get_nextSibling(Out<IXMLDOMNode>(next)), "nextSibling");
        child = std::move(next);
    }
}

std::string AnnouncementText(double serverVersion, double currentVersion, char decimalSeparator) {
    constexpr char kBreak[] = "\n\r";
    return std::string("有新版本了 要更新吗?") + kBreak + "新版本号为" +
           FormatGeneral(serverVersion, decimalSeparator) + kBreak + "正在使用的版本号为" +
           FormatGeneral(currentVersion, decimalSeparator) + kBreak +
           "如果要更新请在使用说明里 下载最新版本,会有更多惊喜,更多的新体验";
}

VersionReading ReadVersionDocument(const std::string& url, double knownVersion) noexcept {
    VersionReading reading{knownVersion, false};
    try {
        ReadServerVersion(HttpGet(url, kWaitLimitMs, {}, kDocumentLimit, kFetchLimitMs),
                          UserDecimalSeparator(), reading.serverVersion);
        reading.complete = true;
    } catch (...) {
        // The check is silent: no message, no retry.
    }
    return reading;
}

void AnnounceNewerVersion(const VersionReading& reading, const BalloonSender& balloon,
                          forms::Form& updateDialog) noexcept {
    ServerVersion = reading.serverVersion;
    if (!reading.complete || !(ServerVersion > 0 && ServerVersion > CurrentVersion)) return;
    try {
        balloon(kAnnouncementTitle,
                AnnouncementText(ServerVersion, CurrentVersion, UserDecimalSeparator()));
        updateDialog.ShowModal();
    } catch (...) {
        // Silent as the read.
    }
}

void CheckForNewVersion(win::Workers& workers, BalloonSender balloon, forms::Form& updateDialog,
                        VersionDocumentReader read) {
    workers.Start(
        "version check",
        [url = VersionDocumentUrl(), known = ServerVersion,
         read = std::move(read)](std::stop_token) { return read(url, known); },
        [balloon = std::move(balloon), &updateDialog](const VersionReading& reading) {
            AnnounceNewerVersion(reading, balloon, updateDialog);
        });
}
