#include "web/htmltotxtTosrc.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "web/PercentEncode.h"
#include "web/WinHttpCommon.h"
#include "win/CodePage.h"

namespace {

constexpr char kServicePath[] = "/drelmont.php";
constexpr char kFormPrefix[] = "js=n&prev=_t&hl=zh-CN&ie=UTF-8&layout=2&eotf=1&text=";

// How one client object behaves; every request it makes carries these.
struct ClientProfile {
    const wchar_t* userAgent;
    const wchar_t* headers;  // further request headers, CR LF separated
    DWORD timeoutMs;         // for each wait: name lookup, connect, send and every read
    int redirectLimit;       // redirects re-sent by the client itself; beyond it one is an answer
    // Limits of a whole call, redirects included; 0 for none. A body stops at totalBytes, or
    // once `enough` says what has arrived will do; a call that runs out of time fails.
    DWORD totalMs = 0;
    std::size_t totalBytes = 0;
    StopRule enough = nullptr;
};

const ClientProfile kServiceClient{
    L"Mozilla/4.0 (compatible; MSIE 6.00; Windows 2000",
    L"Accept: text/html,*/*\r\nContent-Type: application/x-www-form-urlencoded", 60000, 5};

// The page fetch sends what an HTTP client object sends by default. Its caller's stop rule
// ends the read: a link to a large download or an endless stream is named at once.
ClientProfile PageClient(StopRule stop) {
    return {L"Mozilla/3.0 (compatible; Indy Library)",
            L"Accept: text/html, */*\r\nContent-Type: text/html",
            3000,
            5,
            10000,
            1 << 20,
            stop};
}

using win::FromWide;
using win::ToWide;

using web::InternetHandle;
using web::ProxyChoice;

// What an announced length may reserve for a body ahead of its arrival.
constexpr std::size_t kReservedBodyLimit = 64 << 20;
constexpr std::size_t kTextPiece = 64 * 1024;  // bytes of the text converted for one write
constexpr std::size_t kHeldText = 1 << 20;     // bytes of the text converted only once

// Where the piece of `text` that starts at `from` ends: once it holds kTextPiece bytes, at the
// next character boundary of the system code page; lines play no part.
std::size_t PieceEndAtCharacter(std::string_view text, std::size_t from) {
    if (text.size() - from <= kTextPiece) return text.size();
    std::size_t end = from;
    while (end - from < kTextPiece)
        end += win::IsSystemLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
    return std::min(end, text.size());
}

// A request body: plain bytes, then a text in the system code page that goes out in UTF-8,
// percent-encoded. The text is converted piece by piece, once to count the body's length and
// again as it is written; the pieces of its first kHeldText bytes are kept from the count for
// the writes, as the second pass cost a 1 MB rewrite under Wine some 7 ms. A larger text's rest
// is not held again in another form: a 10 MB drop stays within its memory.
class FormBody {
public:
    // Where the writing stands: the text's next byte, and the next kept piece.
    struct Cursor {
        std::size_t at = 0;
        std::size_t piece = 0;
    };

    FormBody() = default;
    FormBody(std::string_view plain, std::string_view text) : plain_(plain), text_(text) {
        for (std::size_t at = 0; at < text_.size();) {
            std::string utf8 = NextUtf8(at);
            encodedSize_ += 3 * utf8.size();
            if (at <= kHeldText) held_.push_back({at, std::move(utf8)});
        }
    }

    DWORD Size() const { return static_cast<DWORD>(plain_.size() + encodedSize_); }
    // The plain bytes and the text's first piece; the cursor moves past that piece.
    std::string First(Cursor& cursor) const { return std::string(plain_) + Next(cursor); }
    // The text's next piece, encoded; the cursor moves past it.
    std::string Next(Cursor& cursor) const {
        if (cursor.piece < held_.size()) {
            const HeldPiece& held = held_[cursor.piece++];
            cursor.at = held.end;
            return PercentEncode(held.utf8);
        }
        return PercentEncode(NextUtf8(cursor.at));
    }
    bool Done(const Cursor& cursor) const { return cursor.at >= text_.size(); }

private:
    struct HeldPiece {
        std::size_t end;  // in the text
        std::string utf8;
    };

    std::string NextUtf8(std::size_t& at) const {
        const std::size_t end = PieceEndAtCharacter(text_, at);
        std::string utf8 = FromWide(ToWide(text_.substr(at, end - at), CP_ACP), CP_UTF8);
        at = end;
        return utf8;
    }

    std::string_view plain_;
    std::string_view text_;
    std::size_t encodedSize_ = 0;
    std::vector<HeldPiece> held_;
};

// The last answer of a request that failed; status 0 when none came.
struct LastResponse {
    DWORD status = 0;
    std::wstring location;    // its Location header, empty when it had none
    std::wstring requestUrl;  // where the answered request went
    std::wstring contentType;
};

class HttpFailure : public std::runtime_error {
public:
    HttpFailure(const std::string& reason, LastResponse last)
        : std::runtime_error(reason), last(std::move(last)) {}

    LastResponse last;
};

std::string DescribeError(DWORD error) {
    switch (error) {
    case ERROR_WINHTTP_TIMEOUT: return "超时";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "无法连接";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "找不到服务器";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "连接中断";
    case ERROR_WINHTTP_SECURE_FAILURE: return "安全连接失败";
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "网址无效";
    default: return "网络错误 " + std::to_string(error);
    }
}

[[noreturn]] void ThrowError(DWORD error, LastResponse last = {}) {
    throw HttpFailure(DescribeError(error), std::move(last));
}

void Check(BOOL succeeded) {
    if (!succeeded) ThrowError(GetLastError());
}

InternetHandle Opened(HINTERNET handle) {
    if (!handle) ThrowError(GetLastError());
    return InternetHandle(handle);
}

using web::UrlParts;

UrlParts CrackUrl(const std::wstring& url) {
    std::optional<UrlParts> parts = web::CrackUrl(url);
    if (!parts) ThrowError(GetLastError());
    return std::move(*parts);
}

// A scheme ("http:") before any "/", "?" or "#" makes a reference absolute.
bool HasScheme(std::wstring_view reference) {
    const std::size_t colon = reference.find(L':');
    return colon != std::wstring_view::npos && colon > 0 &&
           colon < reference.find_first_of(L"/?#") && std::iswalpha(reference.front());
}

// The reference resolved against the absolute URL base: an absolute one replaces
// it, "//host..." keeps its scheme, "/path" its scheme and host, and anything else
// is taken relative to its directory.
std::wstring ResolveReference(std::wstring_view base, std::wstring_view reference) {
    if (HasScheme(reference)) return std::wstring(reference);
    const std::size_t hostStart = base.find(L"://") + 3;
    if (reference.starts_with(L"//")) {
        return std::wstring(base.substr(0, hostStart - 2)).append(reference);
    }
    const std::size_t pathStart = std::min(base.find_first_of(L"/?#", hostStart), base.size());
    std::wstring resolved(base.substr(0, pathStart));
    if (!reference.starts_with(L'/')) {
        const std::wstring_view path =
            base.substr(pathStart, base.find_first_of(L"?#", pathStart) - pathStart);
        const std::size_t slash = path.rfind(L'/');
        resolved.append(slash == std::wstring_view::npos ? std::wstring_view(L"/")
                                                         : path.substr(0, slash + 1));
    }
    return resolved.append(reference);
}

// Every wait of the requests that the session makes from now on: name lookup, connect, send,
// the header block (which otherwise has its own longer limit) and each read.
void SetWaits(HINTERNET session, DWORD timeoutMs) {
    const int timeout = static_cast<int>(timeoutMs);
    Check(WinHttpSetTimeouts(session, timeout, timeout, timeout, timeout));
    Check(WinHttpSetOption(session, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &timeoutMs,
                           sizeof timeoutMs));
}

// A session with the profile's user agent and time-outs.
InternetHandle OpenSession(const ClientProfile& profile, const ProxyChoice& choice) {
    InternetHandle session(Opened(
        WinHttpOpen(profile.userAgent, choice.access, choice.proxy.get(), choice.bypass.get(), 0)));
    SetWaits(session.get(), profile.timeoutMs);
    return session;
}

// What is left of a call's total time; a limit of 0 is none.
class Deadline {
public:
    explicit Deadline(DWORD totalMs) : totalMs_(totalMs) {}

    bool Limited() const { return totalMs_ != 0; }
    // The next wait: `ownMs`, cut to the time left. Throws a time-out when none is left.
    DWORD Wait(DWORD ownMs) const {
        if (!Limited()) return ownMs;
        const ULONGLONG elapsed = GetTickCount64() - start_;
        if (elapsed >= totalMs_) ThrowError(ERROR_WINHTTP_TIMEOUT);
        return std::min<DWORD>(ownMs, totalMs_ - static_cast<DWORD>(elapsed));
    }

private:
    DWORD totalMs_;
    ULONGLONG start_ = GetTickCount64();
};

// The proxy of the user's system settings for the URL (see web::UserProxyFor).
ProxyChoice UserProxyFor(const std::wstring& url, const ClientProfile& profile) {
    return web::UserProxyFor(url, CrackUrl(url).host, [&profile](const ProxyChoice& choice) {
        return OpenSession(profile, choice);
    });
}

// One request on connection and request handles of its own, sent when it is
// constructed; afterwards its answer's headers are there to read.
class Exchange {
public:
    Exchange(HINTERNET session, const ClientProfile& profile, const wchar_t* verb, std::wstring url,
             const FormBody& body)
        : url_(std::move(url)) {
        const UrlParts parts = CrackUrl(url_);
        connection_ = Opened(WinHttpConnect(session, parts.host.c_str(), parts.port, 0));
        request_ = Opened(WinHttpOpenRequest(connection_.get(), verb, parts.object.c_str(), nullptr,
                                             WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                             parts.secure ? WINHTTP_FLAG_SECURE : 0));
        // Redirects are ours to follow: WinHTTP would turn a redirected POST into a GET.
        Check(web::MakeOneShot(request_.get()));
        // The first write carries the head and a short body whole: one write is no wait.
        FormBody::Cursor cursor;
        std::string first = body.First(cursor);
        Check(WinHttpSendRequest(request_.get(), profile.headers, static_cast<DWORD>(-1),
                                 first.data(), static_cast<DWORD>(first.size()), body.Size(), 0));
        while (!body.Done(cursor)) {
            const std::string piece = body.Next(cursor);
            DWORD written = 0;
            Check(WinHttpWriteData(request_.get(), piece.data(), static_cast<DWORD>(piece.size()),
                                   &written));
        }
        Check(WinHttpReceiveResponse(request_.get(), nullptr));
    }

    LastResponse Answer() const {
        return {NumberHeader(WINHTTP_QUERY_STATUS_CODE).value_or(0),
                TextHeader(WINHTTP_QUERY_LOCATION), url_, TextHeader(WINHTTP_QUERY_CONTENT_TYPE)};
    }

    // Appends the answer's body as it arrives, up to the profile's limits. What arrived stays
    // in reply when it stalls, breaks off or runs out of time; then this throws.
    void AppendBody(std::string& reply, const ClientProfile& profile,
                    const Deadline& deadline) const {
        std::uint64_t received = 0;
        const std::size_t start = reply.size();
        // A large body grown by doubling would hold two buffers at once.
        if (const std::optional<DWORD> announced = NumberHeader(WINHTTP_QUERY_CONTENT_LENGTH)) {
            const std::size_t limit = profile.totalBytes ? profile.totalBytes : kReservedBodyLimit;
            reply.reserve(start + std::min<std::size_t>(*announced, limit));
        }
        for (;;) {
            if (deadline.Limited()) {
                DWORD wait = deadline.Wait(profile.timeoutMs);
                Check(WinHttpSetOption(request_.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait,
                                       sizeof wait));
            }
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request_.get(), &available)) FailReading();
            if (available == 0) break;
            if (profile.totalBytes) {
                available = static_cast<DWORD>(
                    std::min<std::uint64_t>(available, profile.totalBytes - received));
            }
            // The end tag may straddle two reads.
            const std::size_t from =
                std::max(start, reply.size() - std::min<std::size_t>(reply.size(), 16));
            const DWORD read = ReadInto(reply, available);
            received += read;
            if (profile.totalBytes && received >= profile.totalBytes) return;
            if (profile.enough && profile.enough(std::string_view(reply).substr(from))) return;
        }
        // A connection closed before the announced length reads as a quiet end.
        const std::optional<DWORD> announced = NumberHeader(WINHTTP_QUERY_CONTENT_LENGTH);
        if (announced && received < *announced) throw HttpFailure("连接中断", Answer());
    }

private:
    // Reads up to `size` bytes onto the end of reply, straight into its storage; returns how
    // many came. On a failure reply keeps what it held and this throws.
    DWORD ReadInto(std::string& reply, DWORD size) const {
        const std::size_t at = reply.size();
        reply.resize(at + size);
        DWORD read = 0;
        const BOOL succeeded = WinHttpReadData(request_.get(), reply.data() + at, size, &read);
        reply.resize(at + (succeeded ? read : 0));
        if (!succeeded) FailReading();
        return read;
    }

    std::optional<DWORD> NumberHeader(DWORD query) const {
        DWORD value = 0;
        DWORD size = sizeof value;
        if (!WinHttpQueryHeaders(request_.get(), query | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &value, &size,
                                 WINHTTP_NO_HEADER_INDEX)) {
            return std::nullopt;
        }
        return value;
    }

    // A header's text, empty when the answer has none.
    std::wstring TextHeader(DWORD query) const {
        DWORD size = 0;
        if (WinHttpQueryHeaders(request_.get(), query, WINHTTP_HEADER_NAME_BY_INDEX,
                                WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX) ||
            GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return {};
        }
        std::wstring text(size / sizeof(wchar_t), L'\0');
        Check(WinHttpQueryHeaders(request_.get(), query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(),
                                  &size, WINHTTP_NO_HEADER_INDEX));
        text.resize(size / sizeof(wchar_t));
        return text;
    }

    [[noreturn]] void FailReading() const {
        const DWORD error = GetLastError();  // before Answer() queries anything
        ThrowError(error, Answer());
    }

    std::wstring url_;
    InternetHandle connection_;
    InternetHandle request_;
};

bool IsSuccess(DWORD status) { return status / 100 == 2; }

bool IsRedirect(DWORD status) { return status / 100 == 3 && status != HTTP_STATUS_NOT_MODIFIED; }

// One HTTP client object: a session with the profile's user agent and time-outs
// that reaches the web as the user's proxy settings say for the destination,
// the URL of its first request; later requests go the same way.
class HttpClient {
public:
    HttpClient(const ClientProfile& profile, const std::wstring& destination)
        : profile_(profile), session_(OpenSession(profile, UserProxyFor(destination, profile))) {}

    // Sends the request and appends a 2xx answer's body to reply; returns that
    // answer. A redirect (a 3xx other than 304, with a Location) within the
    // profile's limit is followed by sending the same request, body and headers
    // to its Location. Throws HttpFailure carrying the last answer on a connection
    // failure, a time-out, a broken-off body, or any other answer.
    LastResponse Send(const wchar_t* verb, std::wstring url, const FormBody& body,
                      std::string& reply) const {
        const Deadline deadline(profile_.totalMs);
        for (int redirects = 0;; ++redirects) {
            if (deadline.Limited()) SetWaits(session_.get(), deadline.Wait(profile_.timeoutMs));
            const Exchange exchange(session_.get(), profile_, verb, url, body);
            const LastResponse answer = exchange.Answer();
            if (IsSuccess(answer.status)) {
                exchange.AppendBody(reply, profile_, deadline);
                return answer;
            }
            const bool followed = IsRedirect(answer.status) && !answer.location.empty() &&
                                  redirects < profile_.redirectLimit;
            if (!followed) throw HttpFailure("HTTP " + std::to_string(answer.status), answer);
            url = ResolveReference(url, answer.location);
        }
    }

private:
    const ClientProfile& profile_;
    InternetHandle session_;
};

// The POST to the service and, when it fails with a Location, the GET of that
// location into the same reply.
std::string ExchangeWithService(const std::wstring& serviceUrl, const FormBody& body) {
    const HttpClient client(kServiceClient, serviceUrl);
    std::string reply;
    try {
        client.Send(L"POST", serviceUrl, body, reply);
    } catch (const HttpFailure& failure) {
        if (failure.last.location.empty()) throw;
        client.Send(L"GET", ResolveReference(failure.last.requestUrl, failure.last.location), {},
                    reply);
    }
    return reply;
}

}  // namespace

std::string ConvertText(const std::string& text, const std::string& serviceHost) {
    try {
        return ExchangeWithService(ToWide("http://" + serviceHost + kServicePath, CP_ACP),
                                   {kFormPrefix, text});
    } catch (const HttpFailure& failure) {
        throw std::runtime_error(std::string("改写服务请求失败: ") + failure.what());
    }
}

FetchedPage FetchPage(const std::string& url, StopRule stop) {
    FetchedPage page;
    try {
        const std::wstring wideUrl = ToWide(url, CP_ACP);
        const ClientProfile profile = PageClient(stop);
        const HttpClient client(profile, wideUrl);
        page.contentType =
            FromWide(client.Send(L"GET", wideUrl, {}, page.body).contentType, CP_ACP);
    } catch (const HttpFailure& failure) {
        if (failure.last.status == HTTP_STATUS_NOT_MODIFIED) {
            return "location=" + FromWide(failure.last.location, CP_ACP);
        }
    } catch (...) {
        // Nothing leaves this call: the page is whatever had arrived.
    }
    return page;
}
