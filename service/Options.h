#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "service/HeadGate.h"
#include "service/UpdateSite.h"

namespace service {

struct ServiceOptions {
  std::string bindAddress = "127.0.0.1";
  int port = TALVOREN_SERVICE_PORT;       // 0 picks a free port
  std::string openccConfig = "t2s.json";  // Traditional to Simplified, with phrases
  std::size_t maxBody = 8 * 1024 * 1024;
  std::filesystem::path updateDir;       // empty: the update list is empty
  std::string version{kDefaultVersion};  // announced by the version document
  int headTimeoutSeconds = 10;           // the whole request head
  int bodyTimeoutSeconds = 30;           // the whole request body
  int threads = 32;                      // requests served at once
  int queue = 64;                        // complete requests waiting for a thread
};

// The server's limits as the options set them.
ServerLimits LimitsOf(const ServiceOptions& options);

struct CommandLine {
  ServiceOptions options;
  bool showHelp = false;
};

// Parses the arguments after the program name: --bind ADDRESS, --port N,
// --opencc-config FILE, --max-body BYTES, --update-dir DIR, --version TEXT,
// --head-timeout SECONDS, --body-timeout SECONDS, --threads N, --queue N
// (each also as --name=value) and --help.
// Throws std::invalid_argument, with a message for the user, on an unknown
// option, a missing value or a number out of range.
CommandLine ParseCommandLine(std::span<const std::string_view> args);

// For every command's options, "--name value" or "--name=value": the name, and the value,
// which takes the next argument when there is no "=" (moving `i` on to it). TakeOptionValue
// throws std::invalid_argument when the value is missing or empty.
std::string_view OptionName(std::string_view arg);
std::string_view TakeOptionValue(std::span<const std::string_view> args, std::size_t& i);

// The value of a list expiry option: days from 1 to 3650. Throws
// std::invalid_argument otherwise.
int ParseListExpiryDays(std::string_view value);

// The --help text, the maker's commands included.
std::string Usage(std::string_view programName);

}  // namespace service
