#pragma once
// The updater's downloads: one HTTP GET on WinHTTP, sent as the dialog's HTTP client object
// sends it by default (Accept "text/html, */*", User-Agent "Mozilla/3.0 (compatible; Indy
// Library)", Content-Type "text/html"), through the user's system proxy (loopback directly), on
// a connection of its own that closes with the answer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "win/Worker.h"

// Progress of a body as it arrives, raised on the calling thread.
struct TransferEvents {
    std::function<void(std::int64_t expected)> begin;  // 0 when no length is announced
    std::function<void(std::int64_t received)> work;   // the count so far
    std::function<void()> end;                         // after begin, however the transfer ends
};

// GETs the URL (ANSI bytes) and returns the body of a 2xx answer. Redirects are not followed.
// waitLimitMs bounds each wait (name lookup, connect, send, the headers, every read); without
// it the system's limits hold for lookup, connect and send, and reads wait without limit.
// totalLimitMs, when given, bounds the whole call: every wait is cut to the time left of it.
// Throws std::runtime_error on an invalid URL, a connection failure, a time-out, any answer
// other than 2xx (redirects too), a body shorter than its announced length, and a body longer
// than maxBytes (reading stops there; a longer announced length fails before the body).
std::string HttpGet(const std::string& url, std::optional<std::uint32_t> waitLimitMs,
                    const TransferEvents& events = {}, std::uint64_t maxBytes = UINT64_MAX,
                    std::optional<std::uint32_t> totalLimitMs = std::nullopt);

// HttpGet on a worker of `workers`, named "update download", while the calling interface thread
// keeps servicing its messages, among them the worker's result; the events are raised on the
// calling thread. `abandon` is asked between messages: once it says so the call throws at
// once, and the transfer ends on its own within the wait limit, its body dropped. Throws what
// HttpGet throws, and when the workers are stopped before or during the transfer (the call
// then waits for `abandon`).
std::string HttpGetWhileServicing(win::Workers& workers, const std::string& url,
                                  std::uint32_t waitLimitMs, std::uint64_t maxBytes,
                                  const TransferEvents& events,
                                  const std::function<bool()>& abandon);
