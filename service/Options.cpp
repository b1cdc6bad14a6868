/*
 * Turns command-line arguments into ServiceOptions, and these into the limits the server runs
 * with. ParseCommandLine looks an argument up in kValueOptions, fetches its value with
 * TakeOptionValue and lets the entry's setter store it; numbers go through ParseNumber, which also
 * checks their range. An unknown option, a missing value or a bad number throws
 * std::invalid_argument with a text that names it. A new option needs an entry in the table and a
 * line in Usage, and one that limits the server also a line in LimitsOf.
 */
#include "service/Options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>

#include "service/PublishCommands.h"

namespace service {
namespace {

template <typename Number>
Number ParseNumber(std::string_view option, std::string_view text, Number min, Number max) {
  Number value{};
  // from_chars takes neither leading blanks nor a plus sign and stops at the first character that
  // does not fit, so the whole text must have been used: "80x" parses as 80 but is refused for the
  // x. An empty text or an overflow comes back as an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < min || value > max) {
    throw std::invalid_argument(std::string(option) + " needs a number from " +
                                std::to_string(min) + " to " + std::to_string(max) + ", not \"" +
                                std::string(text) + "\"");
  }
  return value;
}

constexpr int kMaxListExpiryDays = 3650;

// The setters are lambdas without captures, which convert to plain function pointers and so let
// the table be constexpr. They get the name for ParseNumber's error text.
struct ValueOption {
  std::string_view name;
  void (*set)(std::string_view name, std::string_view value, ServiceOptions& options);
};

constexpr std::array kValueOptions{
    ValueOption{"--bind", [](std::string_view, std::string_view value,
                             ServiceOptions& options) { options.bindAddress = value; }},
    ValueOption{"--port",
                [](std::string_view name, std::string_view value, ServiceOptions& options) {
                  options.port = ParseNumber(name, value, 0, 65535);
                }},
    ValueOption{"--opencc-config", [](std::string_view, std::string_view value,
                                      ServiceOptions& options) { options.openccConfig = value; }},
    ValueOption{"--max-body",
                [](std::string_view name, std::string_view value, ServiceOptions& options) {
                  // The type is spelt out because the two bounds, an int and a std::size_t, would
                  // deduce different ones. The upper bound is 2 to the 40th, 1,099,511,627,776
                  // bytes.
                  options.maxBody = ParseNumber<std::size_t>(name, value, 1, std::size_t{1} << 40);
                }},
    ValueOption{"--update-dir", [](std::string_view, std::string_view value,
                                   ServiceOptions& options) { options.updateDir = value; }},
    ValueOption{"--version", [](std::string_view, std::string_view value,
                                ServiceOptions& options) { options.version = value; }},
    ValueOption{"--head-timeout",
                [](std::string_view name, std::string_view value, ServiceOptions& options) {
                  options.headTimeoutSeconds = ParseNumber(name, value, 1, 600);
                }},
    ValueOption{"--body-timeout",
                [](std::string_view name, std::string_view value, ServiceOptions& options) {
                  options.bodyTimeoutSeconds = ParseNumber(name, value, 1, 3600);
                }},
    ValueOption{"--threads",
                [](std::string_view name, std::string_view value, ServiceOptions& options) {
                  options.threads = ParseNumber(name, value, 1, 1024);
                }},
    ValueOption{"--queue",
                [](std::string_view name, std::string_view value, ServiceOptions& options) {
                  options.queue = ParseNumber(name, value, 1, 65536);
                }},
};

}  // namespace

// Limits without an option, such as maxHeadBytes and waiting, keep the defaults of ServerLimits.
ServerLimits LimitsOf(const ServiceOptions& options) {
  ServerLimits limits;
  limits.maxBody = options.maxBody;
  limits.headTimeout = std::chrono::seconds(options.headTimeoutSeconds);
  limits.bodyTimeout = std::chrono::seconds(options.bodyTimeoutSeconds);
  // A negative count would turn into a huge one in these casts; the minimum of 1 in the option
  // table rules that out for parsed values.
  limits.threads = static_cast<std::size_t>(options.threads);
  limits.queue = static_cast<std::size_t>(options.queue);
  return limits;
}

// Not part of the option table; the name is given here for the error text. 3650 still passes, 3651
// throws.
int ParseListExpiryDays(std::string_view value) {
  return ParseNumber("--expiry-days", value, 1, kMaxListExpiryDays);
}

// Without "=" the search gives npos, and the whole argument is the name.
std::string_view OptionName(std::string_view arg) { return arg.substr(0, arg.find('=')); }

// Accepts "--port=80" and "--port 80". Only the second form moves i, onto the value, so that the
// caller's own ++i then steps past it. The next argument is taken as it stands, even when it
// begins with dashes.
std::string_view TakeOptionValue(std::span<const std::string_view> args, std::size_t& i) {
  const std::string_view arg = args[i];
  const auto equals = arg.find('=');
  std::string_view value;
  if (equals != std::string_view::npos) {
    value = arg.substr(equals + 1);
  } else if (i + 1 < args.size()) {
    value = args[++i];
  }
  // "--port=" ends here too: an empty value does not fall back to the next argument.
  if (value.empty()) throw std::invalid_argument(std::string(OptionName(arg)) + " needs a value");
  return value;
}

CommandLine ParseCommandLine(std::span<const std::string_view> args) {
  CommandLine commandLine;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Does not end the parse, so a bad argument after it still throws.
    if (arg == "--help") {
      commandLine.showHelp = true;
      continue;
    }
    const std::string_view name = OptionName(arg);
    const auto option = std::ranges::find(kValueOptions, name, &ValueOption::name);
    if (option == kValueOptions.end()) {
      throw std::invalid_argument("unknown argument " + std::string(arg));
    }
    // A repeated option runs its setter again, so the last value counts.
    option->set(name, TakeOptionValue(args, i), commandLine.options);
  }
  return commandLine;
}

// The defaults shown are read from a default-constructed ServiceOptions, so a changed default
// appears here by itself. The option names and descriptions are plain text and must be kept in
// step with the table by hand.
std::string Usage(std::string_view programName) {
  const ServiceOptions defaults;
  const std::string program(programName);
  return "Usage: " + program + " [options]\n" + PublishCommandsSynopsis(program) +
         "\n"
         "Rewriting service of the Talvoren desktop program: POST /drelmont.php\n"
         "converts the form field \"text\" with OpenCC, tidies Chinese spacing and\n"
         "punctuation and answers in GBK; GET /drelmont/index.htm is the help page.\n"
         "It also serves the maker's update side: the version document\n"
         "/drelmont/setxml.asp, the list /drelmont/update.htm and its signature\n"
         "/drelmont/update.htm.sig as the publish command stored them in --update-dir\n"
         "(the same bytes for every request; it holds no key), and the packages with\n"
         "their release statements under /drelmont/packages/.\n"
         "\n"
         "  --bind ADDRESS         address to listen on (default " +
         defaults.bindAddress +
         ")\n"
         "  --port N               port to listen on, 0 for any free one (default " +
         std::to_string(defaults.port) +
         ")\n"
         "  --opencc-config FILE   OpenCC configuration (default " +
         defaults.openccConfig +
         ")\n"
         "  --max-body BYTES       largest request body accepted (default " +
         std::to_string(defaults.maxBody) +
         ")\n"
         "  --update-dir DIR       folder of the update packages (default none)\n"
         "  --version TEXT         version the version document announces (default " +
         defaults.version +
         ")\n"
         "  --head-timeout SECONDS time for a whole request head (default " +
         std::to_string(defaults.headTimeoutSeconds) +
         ")\n"
         "  --body-timeout SECONDS time for a whole request body (default " +
         std::to_string(defaults.bodyTimeoutSeconds) +
         ")\n"
         "  --threads N            requests served at once (default " +
         std::to_string(defaults.threads) +
         ")\n"
         "  --queue N              complete requests waiting for a thread; beyond, 503\n"
         "                         (default " +
         std::to_string(defaults.queue) +
         ")\n"
         "  --help                 show this text\n"
         "\n"
         "SIGINT or SIGTERM stops the service after the requests in flight.\n"
         "\n" +
         PublishCommandsHelp();
}

}  // namespace service
