/*
 * Turns the maker's command lines into key files, release statements, zip packages and
 * publications. RunPublishCommand looks the first argument up in kCommands and hands the rest to
 * that command's function, which splits them with Parse, checks the values and then calls the
 * signing, zip or publishing code. Package and Release differ in how they fill a PackageRequest;
 * WritePackage does the work for both, and it must finish the zip before stating it. The commands
 * share no state in memory: what one leaves for another lies in files. Failures travel as
 * exceptions, and `out` gets a report of finished work.
 */
#include "service/PublishCommands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/Gbk.h"
#include "service/Options.h"
#include "service/Signing.h"
#include "service/Publication.h"
#include "service/ReleaseStatement.h"
#include "service/ZipWriter.h"

namespace service {
namespace {

// The entry under which a package carries the executable, whatever the file on disk is called.
// PublishCommandsHelp spells the name out again, so the two change together.
constexpr std::string_view kNewExecutableName = "Quorvane.tmp";

// std::less<> lets Required and Optional look up a string_view without building a string first.
struct Arguments {
  std::map<std::string, std::string, std::less<>> values;
  std::vector<std::filesystem::path> files;
};

// Options take a value, as the next argument or after "="; anything else is
// a file.
Arguments Parse(std::span<const std::string_view> args,
                std::initializer_list<std::string_view> options) {
  // Arguments that do not start with "--" keep their order in `files`, so a file whose name starts
  // that way has to be given with a folder, as "./--name".
  Arguments parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!arg.starts_with("--")) {
      parsed.files.emplace_back(arg);
      continue;
    }
    const std::string_view name = OptionName(arg);
    if (std::ranges::find(options, name) == options.end()) {
      throw std::invalid_argument("unknown argument " + std::string(arg));
    }
    // An option given twice keeps its last value.
    parsed.values[std::string(name)] = TakeOptionValue(args, i);
  }
  return parsed;
}

// Values come back as paths even where they are plain text, such as a version or a role; those
// callers turn them back with string().
std::filesystem::path Required(const Arguments& arguments, std::string_view option) {
  const auto found = arguments.values.find(option);
  if (found == arguments.values.end()) {
    throw std::invalid_argument(std::string(option) + " is required");
  }
  return found->second;
}

std::optional<std::filesystem::path> Optional(const Arguments& arguments, std::string_view option) {
  const auto found = arguments.values.find(option);
  if (found == arguments.values.end()) return std::nullopt;
  return found->second;
}

// std::tolower is undefined for negative values, and the bytes of GBK names lie above 0x7F, hence
// the unsigned char.
std::string Lowercase(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The entry name of a file: its bare name in GBK.
std::string EntryName(const std::filesystem::path& file) {
  // A path that ends in a separator has an empty filename and is refused below.
  const std::string name = file.filename().string();
  const auto gbk = EncodeGbkExactly(name);
  // Backslash and colon are ordinary characters in a POSIX file name, but Windows reads them as
  // folder and drive marks. The search runs on the name before encoding, since the second byte of
  // a GBK character can equal a backslash.
  if (name.empty() || !gbk || name.find_first_of("\\:") != std::string::npos) {
    throw std::runtime_error("\"" + file.string() + "\" has no file name for a package");
  }
  return *gbk;
}

// Failures to open, write or flush all stay recorded in the stream, so the one test after close()
// covers them; testing before it would miss bytes still in the buffer.
void WriteWholeFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The facts must come from `file` as it now lies, since nothing here compares them with it again.
// A statement already beside the file is overwritten.
void WriteStatement(const std::filesystem::path& file, const ReleaseFacts& facts,
                    const SigningKey& releaseKey) {
  WriteWholeFile(SignaturePath(file), WriteReleaseStatement(facts, releaseKey));
}

// VersionHundredths serves only as the check; the text itself is returned because statements and
// package names carry it. "0.20" passes, "0.2" does not.
std::string RequiredVersion(const Arguments& arguments) {
  std::string version = Required(arguments, "--version").string();
  if (!VersionHundredths(version)) {
    throw std::invalid_argument("--version needs digits, a point and two digits, as 0.02");
  }
  return version;
}

// Nothing and "any" are different answers: without the option a PE header decides alone, while a
// given "any" contradicts an x64 header in StatedMachine.
std::optional<std::string> OptionalMachine(const Arguments& arguments) {
  const auto machine = Optional(arguments, "--machine");
  if (machine && !IsMachine(machine->string())) {
    throw std::invalid_argument("--machine needs x64, x86 or any");
  }
  return machine ? std::optional(machine->string()) : std::nullopt;
}

// The machine a file is stated for: the PE header's where there is one, which
// a given machine must agree with; else the given one, or "any".
std::string StatedMachine(const std::filesystem::path& file,
                          const std::optional<std::string>& given) {
  // An x64 executable gives "x64" when no machine is given and throws when "x86" is. A zip has no
  // PE header, so it gets the given machine, or "any".
  const auto built = PeMachine(file);
  if (built && given && *given != *built) {
    throw std::invalid_argument(file.string() + " is built for " + *built + ", not " + *given);
  }
  return built ? *built : given.value_or("any");
}

// The FileVersion string of a PE file's version resource (UTF-16), where one
// can be found.
std::optional<std::string> ResourceFileVersion(const std::filesystem::path& file) {
  // The resource tree is not walked: the whole file is read into memory and the first occurrence
  // of the key decides.
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Eleven letters of two bytes each and a two-byte terminator make 24. The length has to be
  // given, since the zero bytes would otherwise end the key after its first letter.
  const std::string_view key("F\0i\0l\0e\0V\0e\0r\0s\0i\0o\0n\0\0\0", 24);
  std::size_t at = bytes.find(key);
  if (at == std::string::npos) return std::nullopt;
  // Zero bytes may pad the gap between key and value, so zero pairs are skipped before the text
  // starts.
  at += key.size();
  while (at + 1 < bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0) at += 2;
  std::string value;
  for (; at + 1 < bytes.size() && (bytes[at] != 0 || bytes[at + 1] != 0); at += 2) {
    // In UTF-16 little endian the second byte is the high one. Anything but zero there is a
    // character beyond U+00FF, and the value then counts as not found.
    if (bytes[at + 1] != 0) return std::nullopt;
    value += bytes[at];
  }
  return value;
}

// The executable's machine, which must be x64 or x86 and agree with the one
// given, after checking its version where the file tells it.
std::string CheckedExecutable(const std::filesystem::path& executable,
                              const std::optional<std::string>& machine,
                              const std::string& version) {
  // PeMachine also gives nothing for a PE file of another machine, such as ARM64, so StatedMachine
  // below cannot fall back to "any" for an executable.
  if (!PeMachine(executable)) {
    throw std::invalid_argument(executable.string() + " is no x64 or x86 executable");
  }
  const auto resourceVersion = ResourceFileVersion(executable);
  if (resourceVersion && *resourceVersion != version) {
    throw std::invalid_argument(executable.string() + " says it is version " + *resourceVersion +
                                ", not " + version);
  }
  return StatedMachine(executable, machine);
}

// What WritePackage needs for one zip. Version and machine go into two statements, the
// executable's inside the zip and the package's beside it, so both say the same.
struct PackageRequest {
  std::filesystem::path package;
  std::optional<std::filesystem::path> executable;
  std::vector<std::filesystem::path> files;
  std::string version;
  std::string machine;  // of the executable, or of the package without one
};

// Collects the entries in the order they are packed: the files, then the executable, then its
// statement. Nothing is written to disk here, so a refusal leaves no half-made package.
std::vector<ZipSource> PackageSources(const SigningKey& releaseKey, const PackageRequest& request) {
  std::vector<ZipSource> sources;
  for (const auto& file : request.files) sources.push_back({EntryName(file), file});
  if (request.executable) {
    const std::string name(kNewExecutableName);
    // The statement names the entry, not the file on disk, because the name is part of what is
    // signed and has to match the file as unpacked.
    const ReleaseFacts facts =
        FactsOfFile(*request.executable, name, request.version, request.machine);
    sources.push_back({name, *request.executable});
    sources.push_back({name + ".sig", WriteReleaseStatement(facts, releaseKey)});
  }
  // Windows unpacks into one folder and does not tell cases apart.
  std::set<std::string> seen;
  for (const ZipSource& source : sources) {
    // insert() reports false for a name already present: "Read.txt" and "README.TXT" pass
    // together, "a.txt" and "A.TXT" do not. A given file called quorvane.tmp collides with the
    // executable's entry in the same way.
    if (!seen.insert(Lowercase(source.name)).second) {
      throw std::runtime_error("two entries of the package are called " + source.name);
    }
  }
  return sources;
}

void WritePackage(const SigningKey& releaseKey, const PackageRequest& request, std::ostream& out) {
  const std::vector<ZipSource> sources = PackageSources(releaseKey, request);
  WriteZip(request.package, sources);
  // Size and hash are taken from the finished zip, so this has to follow WriteZip, and any later
  // change to the zip makes its statement untrue.
  WriteStatement(
      request.package,
      FactsOfFile(request.package, EntryName(request.package), request.version, request.machine),
      releaseKey);
  // The count is of entries: an executable and two files are reported as four, since the
  // executable's statement is one too.
  out << "packed " << sources.size() << " files in " << request.package.string() << " (version "
      << request.version << ", " << request.machine << "), stated in "
      << SignaturePath(request.package).string() << "\n";
}

// Both options are read before GenerateKeyPair is called, so a missing folder or an unknown role
// creates no key.
void Keygen(std::span<const std::string_view> args, std::ostream& out) {
  const Arguments arguments = Parse(args, {"--out", "--role"});
  if (!arguments.files.empty()) throw std::invalid_argument("keygen takes no files");
  const SignatureRole role = ParseRole(Required(arguments, "--role").string());
  out << GenerateKeyPair(Required(arguments, "--out"), role) << "\n";
}

// Version, machine and key are checked before the first statement is written. The files then go
// one by one, so when one fails, the statements of those before it remain.
void Sign(std::span<const std::string_view> args, std::ostream& out) {
  const Arguments arguments = Parse(args, {"--key", "--version", "--machine"});
  if (arguments.files.empty()) throw std::invalid_argument("sign needs at least one file");
  const std::string version = RequiredVersion(arguments);
  const auto machine = OptionalMachine(arguments);
  const SigningKey key(Required(arguments, "--key"));
  for (const auto& file : arguments.files) {
    // The machine is found for each file anew: without --machine, one call can state an executable
    // as x64 and a zip as "any".
    WriteStatement(file, FactsOfFile(file, EntryName(file), version, StatedMachine(file, machine)),
                   key);
    out << "stated " << file.string() << " in " << SignaturePath(file).string() << "\n";
  }
}

void Package(std::span<const std::string_view> args, std::ostream& out) {
  const Arguments arguments = Parse(args, {"--key", "--out", "--exe", "--version", "--machine"});
  // The machine stays empty here and is filled in below, once it is known whether there is an
  // executable to take it from.
  PackageRequest request{Required(arguments, "--out"),
                         Optional(arguments, "--exe"),
                         arguments.files,
                         RequiredVersion(arguments),
                         {}};
  if (request.files.empty() && !request.executable) {
    throw std::invalid_argument("package needs --exe or at least one file");
  }
  const auto machine = OptionalMachine(arguments);
  // Only the executable's header is looked at; the other files do not influence the package's
  // machine.
  request.machine = request.executable
                        ? CheckedExecutable(*request.executable, machine, request.version)
                        : machine.value_or("any");
  WritePackage(SigningKey(Required(arguments, "--key")), request, out);
}

// Package with a fixed name and stricter input: the executable is required and the machine has to
// be named.
void Release(std::span<const std::string_view> args, std::ostream& out) {
  const Arguments arguments = Parse(args, {"--key", "--out", "--exe", "--version", "--machine"});
  const std::string version = RequiredVersion(arguments);
  const auto machine = OptionalMachine(arguments);
  if (!machine || *machine == "any") {
    throw std::invalid_argument("release needs --machine x64 or x86");
  }
  const std::filesystem::path executable = Required(arguments, "--exe");
  const std::filesystem::path folder = Required(arguments, "--out");
  // Version 0.10 for x64 gives talvoren-0.10-x64.zip. CheckedExecutable throws unless the header
  // agrees with *machine, so the name and the statements cannot differ.
  const PackageRequest request{folder / ("talvoren-" + version + "-" + *machine + ".zip"),
                               executable, arguments.files, version,
                               CheckedExecutable(executable, machine, version)};
  // Loaded before the folder is made, so an unreadable key leaves no empty folder behind.
  const SigningKey key(Required(arguments, "--key"));
  std::filesystem::create_directories(folder);
  WritePackage(key, request, out);
}

// Public keys in hex, separated by commas or blanks.
std::vector<std::string> PublicKeysOf(const std::filesystem::path& file) {
  // Splits at commas first, then at white space, line ends included: "aa, bb" and a second line
  // "cc" give three keys, and "aa,,bb" gives two. Whether a word is a usable key is not checked
  // here.
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::vector<std::string> keys;
  for (std::string part; std::getline(in, part, ',');) {
    std::istringstream words(part);
    for (std::string word; words >> word;) keys.push_back(word);
  }
  if (keys.empty()) throw std::runtime_error(file.string() + " holds no public key");
  return keys;
}

// Gathers the settings and leaves the choice of packages to the function of the same name in
// Publication.h; the qualified call below tells that one from this command.
void Publish(std::span<const std::string_view> args, std::ostream& out) {
  const Arguments arguments =
      Parse(args, {"--key", "--update-dir", "--packages-url", "--release-pub", "--expiry-days"});
  if (!arguments.files.empty()) throw std::invalid_argument("publish takes no files");
  const auto days = Optional(arguments, "--expiry-days");
  const int expiryDays = days ? ParseListExpiryDays(days->string()) : kDefaultListExpiryDays;
  const PublishSettings settings{Required(arguments, "--update-dir"),
                                 Required(arguments, "--packages-url").string(),
                                 PublicKeysOf(Required(arguments, "--release-pub")), expiryDays};
  const SigningKey listKey(Required(arguments, "--key"));
  const Publication publication = service::Publish(settings, listKey, std::time(nullptr));
  out << "published serial " << publication.serial << " in "
      << (settings.folder / kPublicationFile).string() << "\n";
}

struct Command {
  std::string_view name;
  void (*run)(std::span<const std::string_view> args, std::ostream& out);
};

// IsPublishCommand and RunPublishCommand both search this table, so a new command needs a row
// here. The synopsis and the help are written by hand and need their own lines.
constexpr std::array kCommands{
    Command{"keygen", Keygen},   Command{"sign", Sign},       Command{"package", Package},
    Command{"release", Release}, Command{"publish", Publish},
};

}  // namespace

bool IsPublishCommand(std::string_view word) {
  return std::ranges::find(kCommands, word, &Command::name) != kCommands.end();
}

void RunPublishCommand(std::span<const std::string_view> args, std::ostream& out) {
  // Calling front() on an empty span is undefined, so empty arguments are tested first.
  const auto command =
      std::ranges::find(kCommands, args.empty() ? "" : args.front(), &Command::name);
  if (command == kCommands.end()) throw std::invalid_argument("no such command");
  // The command's own word is dropped, or Parse would take it for a file.
  command->run(args.subspan(1), out);
}

// Repeats by hand the options that each command passes to Parse; a change there needs one here.
std::string PublishCommandsSynopsis(const std::string& program) {
  const std::string lead = "       " + program;
  return lead + " keygen --role release|list --out DIR\n" + lead +
         " release --key RELEASE.key --exe EXE --version V --machine x64|x86 --out DIR\n"
         "           [FILE...]\n" +
         lead + " package --key RELEASE.key --version V --out PKG.zip [--exe EXE] [FILE...]\n" +
         lead + " sign --key RELEASE.key --version V [--machine M] FILE...\n" + lead +
         " publish --key LIST.key --update-dir DIR --packages-url URL --release-pub FILE\n"
         "           [--expiry-days N]\n";
}

// The default expiry is taken from the constant, so the text follows when kDefaultListExpiryDays
// changes.
std::string PublishCommandsHelp() {
  return "The maker's commands (ECDSA P-256, raw r|s signatures over SHA-256 of a role tag\n"
         "and the content, so that a release signature never passes as a list one):\n"
         "  keygen   DIR/ROLE.key (private, mode 0600) and DIR/ROLE.pub (public, hex); the\n"
         "           release key stays offline, the list key goes with the update folder\n"
         "  release  on the publisher's machine: DIR/talvoren-V-MACHINE.zip holding EXE as\n"
         "           Quorvane.tmp with its release statement Quorvane.tmp.sig (and any\n"
         "           FILE), and the package's own statement beside it (.zip.sig); refuses\n"
         "           an EXE whose PE header or version resource says otherwise\n"
         "  package  the same under any name; without --exe, machine any (or --machine)\n"
         "  sign     a release statement FILE.sig: name, version, machine, bytes, SHA-256\n"
         "  publish  with the list key: lists the newest package of each machine in DIR\n"
         "           (versions compared as numbers) whose statement a key of FILE signed,\n"
         "           with URLs under URL, and stores list and signature as one pair in\n"
         "           DIR/update.published: serial one above the last, expiry N days\n"
         "           (default " +
         std::to_string(kDefaultListExpiryDays) + ")\n";
}

}  // namespace service
