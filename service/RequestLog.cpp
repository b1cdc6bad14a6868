/*
 * Turns an answered request into one logfmt line and writes such lines to standard error.
 * FormatRequestRecord adds its fields in a fixed order through AppendField, which leaves quoting
 * and escaping to AppendValue. RecordOfRequestLine copies no text: the method and path are views
 * into the caller's request line, which must outlive the record.
 */
#include "service/RequestLog.h"

#include <unistd.h>

#include <array>

namespace service {
namespace {

bool NeedsQuotes(std::string_view value) {
  if (value.empty()) return true;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte >= 0x7f || c == '"' || c == '=' || c == '\\') return true;
  }
  return false;
}

void AppendValue(std::string& line, std::string_view value) {
  if (!NeedsQuotes(value)) {
    line += value;
    return;
  }
  static constexpr std::array<char, 16> kHex{'0', '1', '2', '3', '4', '5', '6', '7',
                                             '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  line += '"';
  for (const char c : value) {
    // Unsigned, because a plain char may be negative and would then index kHex out of bounds. Byte
    // 0xe4 is written as \xe4, from kHex[14] and kHex[4].
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      line += '\\';
      line += c;
    } else if (byte < ' ' || byte >= 0x7f) {
      line += "\\x";
      line += kHex[byte >> 4];
      line += kHex[byte & 0xf];
    } else {
      line += c;
    }
  }
  line += '"';
}

void AppendField(std::string& line, std::string_view key, std::string_view value) {
  if (!line.empty()) line += ' ';
  line += key;
  line += '=';
  AppendValue(line, value);
}

}  // namespace

std::string FormatRequestRecord(const RequestRecord& record) {
  std::string line;
  AppendField(line, "method", record.method);
  AppendField(line, "path", record.path);
  AppendField(line, "status", std::to_string(record.status));
  AppendField(line, "bytes", std::to_string(record.bytes));
  AppendField(line, "ms", std::to_string(record.elapsed.count()));
  if (!record.error.empty()) AppendField(line, "error", record.error);
  return line;
}

RequestRecord RecordOfRequestLine(std::string_view requestLine) {
  RequestRecord record;
  const std::size_t methodEnd = requestLine.find(' ');
  // Without a blank, methodEnd is npos and the whole line counts as the method.
  record.method = requestLine.substr(0, methodEnd);
  if (methodEnd == std::string_view::npos) return record;
  const std::string_view target = requestLine.substr(methodEnd + 1);
  // For "GET /x?y HTTP/1.1" the target starts at "/x?y" and is cut at the "?", which leaves "/x".
  record.path = target.substr(0, target.find_first_of(" ?"));
  return record;
}

LogSink StandardErrorLog() {
  return [](const std::string& line) {
    const std::string whole = line + "\n";
    std::string_view rest = whole;
    // One write may take only part of the line, so the loop goes on from the first byte not yet
    // written.
    while (!rest.empty()) {
      const ssize_t written = write(STDERR_FILENO, rest.data(), rest.size());
      if (written <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  };
}

}  // namespace service
