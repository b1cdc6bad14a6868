#pragma once

#include <string>

#include "web/FetchedPage.h"

// The web client: the rewriting service and the page fetch of a dropped link.
// Both calls block the calling (worker) thread and share nothing: each opens its
// own HTTP session and closes it before it returns. They reach the web as the
// user's system proxy settings say (loopback always directly); https URLs get
// the system's certificate checks.

// Sends the 8-bit (ANSI code page) text to the rewriting service on serviceHost
// ("name" or "name:port") in one POST to "/drelmont.php" and returns the reply
// body byte for byte. Up to five redirects are followed by re-sending the same
// POST. When the POST fails (no connection, 60 s without data, an error status,
// a body that breaks off, a 3xx without Location, a sixth redirect) and its last
// answer carried a Location, a GET of that location follows, and its body goes
// behind whatever the POST left in the reply.
// Throws std::runtime_error with a short Chinese message when the POST fails
// without a Location, or the GET fails too.
std::string ConvertText(const std::string& text, const std::string& serviceHost);

// GETs the URL (8-bit, as dropped), with 3 s allowed for each wait on the server
// and 10 s for the whole call. Up to five redirects (relative or absolute
// Locations) are followed. Never throws. Returns the body of a 2xx answer with
// its Content-Type, read only until `stop` holds for what has arrived (see
// StopRule) and never beyond 1 MiB; "location=" and the Location header
// (maybe empty) on 304; otherwise what arrived of a 2xx body before the
// failure: empty after an error status, a sixth redirect, an invalid URL or no
// answer, the first part when the body stalls, breaks off or runs out of time.
FetchedPage FetchPage(const std::string& url, StopRule stop);
