/*
 * Performs one blocking GET over WinHTTP, and offers the same download on a worker while the
 * calling thread keeps handling its messages. The blocking form picks the proxy, connects, sends
 * the request, checks the status and reads the body in chunks; failures leave it as exceptions.
 * The worker form runs that same function with callbacks that only store counts in a shared block.
 * The waiting thread polls those counts, raises the caller's events itself, and takes the body or
 * the exception once the worker's result has been delivered.
 */
#include "update/HttpGet.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <stdexcept>
#include <optional>
#include <stop_token>

#include "forms/Application.h"
#include "web/WinHttpCommon.h"
#include "win/CodePage.h"

namespace {

using web::InternetHandle;
using web::ProxyChoice;

constexpr wchar_t kUserAgent[] = L"Mozilla/3.0 (compatible; Indy Library)";
constexpr wchar_t kHeaders[] = L"Accept: text/html, */*\r\nContent-Type: text/html";
// WinHTTP's own defaults for name lookup (none), connect and send.
constexpr int kResolveDefault = 0, kConnectDefault = 60000, kSendDefault = 30000;
// WinHttpSetTimeouts takes -1 as a wait without end.
constexpr int kNoLimit = -1;

[[noreturn]] void Fail(const std::string& reason) {
    throw std::runtime_error("下载失败: " + reason);
}

// Must run directly after the call that failed, since another Windows call may replace the
// thread's last error.
[[noreturn]] void FailWithLastError() { Fail("网络错误 " + std::to_string(GetLastError())); }

void Check(BOOL succeeded) {
    if (!succeeded) FailWithLastError();
}

InternetHandle Opened(HINTERNET handle) {
    if (!handle) FailWithLastError();
    return InternetHandle(handle);
}

InternetHandle OpenSession(const ProxyChoice& choice, std::optional<std::uint32_t> waitLimitMs) {
    InternetHandle session(
        Opened(WinHttpOpen(kUserAgent, choice.access, choice.proxy.get(), choice.bypass.get(), 0)));
    // WinHttpSetTimeouts sets all four waits at once, so without a limit the first three have to
    // be given their defaults again just to make the receive wait endless.
    const int limit = waitLimitMs ? static_cast<int>(*waitLimitMs) : kNoLimit;
    Check(WinHttpSetTimeouts(session.get(), waitLimitMs ? limit : kResolveDefault,
                             waitLimitMs ? limit : kConnectDefault,
                             waitLimitMs ? limit : kSendDefault, limit));
    // The wait for the header block has a limit of its own otherwise.
    DWORD headersLimit = waitLimitMs ? *waitLimitMs : INFINITE;
    Check(WinHttpSetOption(session.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headersLimit,
                           sizeof headersLimit));
    return session;
}

// The end of the whole call, when it has one.
class Deadline {
public:
    explicit Deadline(std::optional<std::uint32_t> limitMs) {
        // The tick count does not follow changes of the system clock, so setting the clock neither
        // shortens nor extends the call.
        if (limitMs) end_ = GetTickCount64() + *limitMs;
    }

    bool Limited() const { return end_.has_value(); }

    // The wait to allow now: `wait` cut to the time left. Throws once no time is left.
    std::optional<std::uint32_t> Cut(std::optional<std::uint32_t> wait) const {
        if (!end_) return wait;
        const ULONGLONG now = GetTickCount64();
        if (now >= *end_) Fail("超时");
        // At least 1 here, because the line above has thrown at 0; WinHTTP would take 0 as no
        // time-out. With 1200 ms left a wait of 5000 becomes 1200, and a missing wait becomes 1200
        // too.
        const auto leftMs = static_cast<std::uint32_t>(*end_ - now);
        return wait ? std::min(*wait, leftMs) : leftMs;
    }

private:
    std::optional<ULONGLONG> end_;
};

// Sets every wait of the request; nothing when there is no limit.
void LimitWaits(HINTERNET request, std::optional<std::uint32_t> waitMs) {
    // The request then keeps the limits it inherited from its session.
    if (!waitMs) return;
    const int limit = static_cast<int>(*waitMs);
    Check(WinHttpSetTimeouts(request, limit, limit, limit, limit));
    DWORD headersLimit = *waitMs;
    Check(WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headersLimit,
                           sizeof headersLimit));
}

std::optional<DWORD> NumberHeader(HINTERNET request, DWORD query) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (!WinHttpQueryHeaders(request, query | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &value, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    return value;
}

// Raises the end event when the transfer is over, however it ends.
class TransferScope {
public:
    TransferScope(const TransferEvents& events, std::int64_t expected) : events_(events) {
        // If begin throws, the object was never completed and its destructor does not run, so end
        // is not raised.
        if (events_.begin) events_.begin(expected);
    }
    ~TransferScope() {
        if (events_.end) events_.end();
    }
    // A copy would raise the end event a second time.
    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;

private:
    const TransferEvents& events_;
};

constexpr char kTooLong[] = "内容超过上限";

std::string ReadBody(HINTERNET request, const TransferEvents& events, std::uint64_t maxBytes,
                     const Deadline& deadline, std::optional<std::uint32_t> waitLimitMs) {
    const std::optional<DWORD> announced = NumberHeader(request, WINHTTP_QUERY_CONTENT_LENGTH);
    // Fails before the scope exists, so neither begin nor end is raised for a body announced as
    // too long.
    if (announced && *announced > maxBytes) Fail(kTooLong);
    const TransferScope scope(events, announced.value_or(0));
    std::string body;
    for (;;) {
        // Cut afresh in each round, since the time left shrinks while the body arrives; this also
        // throws once the time is up between two chunks.
        if (deadline.Limited()) LimitWaits(request, deadline.Cut(waitLimitMs));
        DWORD available = 0;
        Check(WinHttpQueryDataAvailable(request, &available));
        // WinHTTP reports zero bytes available only at the end of the body.
        if (available == 0) break;
        // One byte past the limit is enough to know that the body is too long.
        const std::uint64_t room = maxBytes - body.size();
        // With maxBytes 10, 8 bytes held and 100 available, room is 2 and 3 bytes are asked for;
        // the 11th byte then trips the check below. That check also keeps body.size() within
        // maxBytes, so the subtraction for room cannot wrap.
        if (room < available) available = static_cast<DWORD>(room + 1);
        const std::size_t start = body.size();
        body.resize(start + available);
        DWORD read = 0;
        Check(WinHttpReadData(request, body.data() + start, available, &read));
        // A read may deliver less than was asked for; the unused tail is cut off so that the size
        // stays the true count.
        body.resize(start + read);
        if (body.size() > maxBytes) Fail(kTooLong);
        // An exception from this handler ends the download, which is how RunTransfer stops an
        // abandoned one.
        if (events.work) events.work(static_cast<std::int64_t>(body.size()));
    }
    // A connection closed before the announced length reads as a quiet end.
    if (announced && body.size() < *announced) Fail("连接中断");
    return body;
}

// A session that reaches the URL's host as the user's proxy settings say.
InternetHandle SessionFor(const std::wstring& url, const web::UrlParts& parts,
                          std::optional<std::uint32_t> waitLimitMs) {
    // The same opener serves the proxy lookup and the final session, so both work with the same
    // wait limits.
    const auto openSession = [waitLimitMs](const ProxyChoice& choice) {
        return OpenSession(choice, waitLimitMs);
    };
    return openSession(web::UserProxyFor(url, parts.host, openSession));
}

// Sends the GET and waits for the answer's headers.
InternetHandle SendGet(HINTERNET connection, const web::UrlParts& parts,
                       std::optional<std::uint32_t> waitMs) {
    InternetHandle request(Opened(
        WinHttpOpenRequest(connection, L"GET", parts.object.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES, parts.secure ? WINHTTP_FLAG_SECURE : 0)));
    Check(web::MakeOneShot(request.get()));
    // Has to come before the send, as these limits cover the lookup, the connection and the
    // headers.
    LimitWaits(request.get(), waitMs);
    // The length -1 makes WinHTTP measure the header text itself, which must therefore end in a
    // null character.
    Check(WinHttpSendRequest(request.get(), kHeaders, static_cast<DWORD>(-1),
                             WINHTTP_NO_REQUEST_DATA, 0, 0, 0));
    Check(WinHttpReceiveResponse(request.get(), nullptr));
    return request;
}

}  // namespace

std::string HttpGet(const std::string& url, std::optional<std::uint32_t> waitLimitMs,
                    const TransferEvents& events, std::uint64_t maxBytes,
                    std::optional<std::uint32_t> totalLimitMs) {
    // Created first, so that the time spent on the proxy lookup counts against the total.
    const Deadline deadline(totalLimitMs);
    const std::wstring wideUrl = win::ToWide(url);
    const std::optional<web::UrlParts> parts = web::CrackUrl(wideUrl);
    if (!parts) Fail("网址无效");
    const InternetHandle session = SessionFor(wideUrl, *parts, waitLimitMs);
    const InternetHandle connection(
        Opened(WinHttpConnect(session.get(), parts->host.c_str(), parts->port, 0)));
    const InternetHandle request = SendGet(
        connection.get(), *parts, deadline.Limited() ? deadline.Cut(waitLimitMs) : std::nullopt);
    // A status that cannot be read counts as 0 and fails the 2xx test below.
    const DWORD status = NumberHeader(request.get(), WINHTTP_QUERY_STATUS_CODE).value_or(0);
    if (status / 100 != 2) Fail("HTTP " + std::to_string(status));
    return ReadBody(request.get(), events, maxBytes, deadline, waitLimitMs);
}

namespace {

// The worker's result: the body, or what stopped it.
struct TransferResult {
    std::string body;
    std::exception_ptr error;
};

// What the transfer's worker and the waiting interface thread share; whichever lets go last
// frees it.
struct SharedTransfer {
    std::atomic<std::int64_t> expected{-1};  // -1 until the headers are in
    std::atomic<std::int64_t> received{0};
    // Set by the waiting thread when it gives up; the worker looks at it after each chunk.
    std::atomic<bool> abandoned{false};
    std::optional<TransferResult> result;  // the interface thread's, once it came
};

TransferResult RunTransfer(SharedTransfer& shared, const std::string& url,
                           std::uint32_t waitLimitMs, std::uint64_t maxBytes,
                           const std::stop_token& stop) {
    try {
        return {HttpGet(url, waitLimitMs,
                        {.begin = [&shared](std::int64_t expected) { shared.expected = expected; },
                         .work =
                             [&shared, &stop](std::int64_t received) {
                                 // A read that is blocked does not notice either flag; it ends
                                 // with data or at its wait limit.
                                 if (shared.abandoned || stop.stop_requested()) {
                                     throw std::runtime_error("abandoned");
                                 }
                                 shared.received = received;
                             }},
                        maxBytes),
                {}};
    } catch (...) {
        // Carries the exception to the waiting thread, which rethrows it there.
        return {{}, std::current_exception()};
    }
}

// Raises begin once the headers are in and work whenever more has arrived.
class ProgressRelay {
public:
    ProgressRelay(const SharedTransfer& shared, const TransferEvents& events)
        : shared_(shared), events_(events) {}

    void Relay() {
        const std::int64_t expected = shared_.expected;
        // Happens once. An expected length of 0 still counts as begun, which is why -1 marks
        // headers that are not in yet.
        if (!scope_ && expected >= 0) scope_ = std::make_unique<TransferScope>(events_, expected);
        const std::int64_t received = shared_.received;
        // Several chunks between two polls give a single event with the latest count, and an empty
        // body gives none.
        if (scope_ && received != reported_ && events_.work) {
            reported_ = received;
            events_.work(received);
        }
    }

private:
    const SharedTransfer& shared_;
    const TransferEvents& events_;
    // Destroying the relay raises end, also when the call leaves by an exception, but only if
    // begin was reached.
    std::unique_ptr<TransferScope> scope_;
    std::int64_t reported_ = 0;
};

constexpr DWORD kServiceIntervalMs = 20;

}  // namespace

std::string HttpGetWhileServicing(win::Workers& workers, const std::string& url,
                                  std::uint32_t waitLimitMs, std::uint64_t maxBytes,
                                  const TransferEvents& events,
                                  const std::function<bool()>& abandon) {
    const auto shared = std::make_shared<SharedTransfer>();
    // The tasks hold the shared block and the URL by value, because this call may throw and return
    // while the worker is still running.
    const bool started = workers.Start(
        "update download",
        [shared, url, waitLimitMs, maxBytes](std::stop_token stop) {
            return RunTransfer(*shared, url, waitLimitMs, maxBytes, stop);
        },
        [shared](TransferResult& result) { shared->result = std::move(result); });
    if (!started) Fail("已取消");
    ProgressRelay relay(*shared, events);
    while (!shared->result) {
        // Wakes on a message or after 20 ms, so progress and abandon are looked at even when no
        // messages come.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kServiceIntervalMs, QS_ALLINPUT);
        // Progress first, so that a handler run by the messages below sees it.
        relay.Relay();
        forms::App().ProcessMessages();  // the worker's result comes among them
        // The result is tested again because the messages just handled may have brought it; a
        // finished transfer wins over abandon.
        if (!shared->result && abandon()) {
            shared->abandoned = true;
            Fail("已取消");
        }
    }
    // Reports what arrived after the last poll. A short transfer may be over before its begin was
    // ever seen, and then begin is raised here.
    relay.Relay();
    if (shared->result->error) std::rethrow_exception(shared->result->error);
    return std::move(shared->result->body);
}
