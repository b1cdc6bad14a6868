#include "update/VersionCheck.h"

#include <windows.h>
#include <msxml2.h>
#include <objbase.h>
#include <shlwapi.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "dialogs/Saveiniset.h"
#include "forms/Application.h"
#include "update/HttpGet.h"
#include "update/VersionText.h"

double ServerVersion = 0;

namespace {

constexpr std::uint32_t kWaitLimitMs = 3000;
constexpr wchar_t kVersionElement[] = L"banben";

// The newest parser first; older systems and Wine carry only version 3.
constexpr CLSID kDomDocument60 = {
    0x88d96a05, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
constexpr CLSID kDomDocument30 = {
    0xf5078f32, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};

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
    ComRef<IStream> stream(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                             static_cast<UINT>(bytes.size())));
    if (!stream) Fail("内存不足");
    ComRef<IXMLDOMDocument> document = CreateDocument();
    Check(document->put_async(VARIANT_FALSE), "async");
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_UNKNOWN;
    source.punkVal = stream.get();  // borrowed: the stream outlives the call
    VARIANT_BOOL loaded = VARIANT_FALSE;
    Check(document->load(source, &loaded), "load");
    if (loaded != VARIANT_TRUE) Fail("无法解析");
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
        ReadServerVersion(HttpGet(url, kWaitLimitMs), UserDecimalSeparator(),
                          reading.serverVersion);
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

void CheckForNewVersion(BalloonSender balloon, forms::Form& updateDialog,
                        VersionDocumentReader read) {
    std::thread([url = VersionDocumentUrl(), known = ServerVersion, balloon = std::move(balloon),
                 &updateDialog, read = std::move(read)] {
        const VersionReading reading = read(url, known);
        forms::App().Post([reading, balloon, &updateDialog] {
            AnnounceNewerVersion(reading, balloon, updateDialog);
        });
    }).detach();
}
