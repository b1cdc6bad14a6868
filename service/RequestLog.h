#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace service {

// One answered request, as the log keeps it.
struct RequestRecord {
  std::string_view method;  // empty when the request line never came whole
  std::string_view path;    // the request target without its query
  int status = 0;
  std::size_t bytes = 0;                 // of the reply's body
  std::chrono::milliseconds elapsed{0};  // from the connection's arrival to the reply's end
  std::string_view error;                // why a 5xx reply was given; for the log only, never sent
};

// The record as one logfmt line without its line break, for example
//   method=POST path=/drelmont.php status=200 bytes=1234 ms=5
// A value with a blank, a quote, an equals sign, a control or non-ASCII byte is quoted, and
// within it quotes, backslashes and those bytes are escaped, so that no client can start a line
// or forge a field. Empty values are written as "".
std::string FormatRequestRecord(const RequestRecord& record);

// The method and path of a raw request line ("GET /x?y HTTP/1.1"): empty views where missing.
RequestRecord RecordOfRequestLine(std::string_view requestLine);

// Where log lines go; called from several threads at once.
using LogSink = std::function<void(const std::string& line)>;

// Writes each line with its line break to standard error in one write, so that lines of
// threads do not interleave; journald keeps each as one entry.
LogSink StandardErrorLog();

}  // namespace service
