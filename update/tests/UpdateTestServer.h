#pragma once
// The scripted local server of the updater's tests (update_server.py, started by
// run_update_dialog_tests.sh) and small file helpers. Paths are ANSI strings: files are opened
// with narrow paths only.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "base/Hex.h"
#include "update/HttpGet.h"

namespace testserver {

inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

inline std::string Host() { return "127.0.0.1:" + Env("TALVOREN_UPDATE_TEST_PORT"); }
inline std::string ClosedHost() { return "127.0.0.1:" + Env("TALVOREN_UPDATE_TEST_CLOSED_PORT"); }
inline std::string Url(const std::string& path) { return "http://" + Host() + path; }

// Every byte escaped, so that any body survives the query.
inline std::string Escaped(const std::string& bytes) {
    std::string escaped;
    for (const char byte : bytes) hex::AppendEscape(escaped, static_cast<unsigned char>(byte));
    return escaped;
}

inline std::string Control(const std::string& pathAndQuery) {
    return HttpGet(Url("/_control/" + pathAndQuery), 5000);
}

struct Answer {
    std::string body;
    int status = 200;
    std::optional<std::string> location;
    std::optional<int> part;    // bytes sent of the announced body before the connection closes
    bool hold = false;          // after `part`, the connection stays open and silent
    bool endless = false;       // no length announced; the body is sent again and again
    std::optional<int> paceMs;  // 4 KiB pieces this far apart
    std::optional<std::string> sign;  // "main" or "other": path + ".sig" answers its signature
    bool keep = false;                // the connection is kept for the client's next request
};

// From now on `path` answers so.
inline void Put(const std::string& path, const Answer& answer) {
    std::string query = "put?path=" + Escaped(path) + "&body=" + Escaped(answer.body) +
                        "&status=" + std::to_string(answer.status);
    if (answer.location) query += "&location=" + Escaped(*answer.location);
    if (answer.part) query += "&part=" + std::to_string(*answer.part);
    if (answer.hold) query += "&hold=1";
    if (answer.endless) query += "&endless=1";
    if (answer.paceMs) query += "&pace=" + std::to_string(*answer.paceMs);
    if (answer.sign) query += "&sign=" + *answer.sign;
    if (answer.keep) query += "&keep=1";
    Control(query);
}

inline void Reset() { Control("reset"); }

// The heads of the requests since the last reset.
inline std::string RequestLog() { return Control("log"); }
// How many connections answered with `keep` the clients have not closed (open, or reused).
inline std::string KeptConnections() { return Control("kept"); }

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path.c_str(), std::ios::binary) << bytes;
}

}  // namespace testserver
