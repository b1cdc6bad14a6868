#include "service/PublishCommands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/Gbk.h"
#include "service/Options.h"
#include "service/Signing.h"
#include "service/UpdateSite.h"
#include "service/ZipWriter.h"

namespace service {
namespace {

constexpr std::string_view kNewExecutableName = "Quorvane.tmp";

struct Arguments {
  std::map<std::string, std::string, std::less<>> values;
  std::vector<std::filesystem::path> files;
};

// Options take a value, as the next argument or after "="; anything else is
// a file.
Arguments Parse(std::span<const std::string_view> args,
                std::initializer_list<std::string_view> options) {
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
    parsed.values[std::string(name)] = TakeOptionValue(args, i);
  }
  return parsed;
}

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

std::string Lowercase(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The entry name of a file: its bare name in GBK.
std::string EntryName(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const auto gbk = EncodeGbkExactly(name);
  if (name.empty() || !gbk || name.find_first_of("\\:") != std::string::npos) {
    throw std::runtime_error("\"" + file.string() + "\" has no file name for a package");
  }
  return *gbk;
}

void WriteWholeFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::vector<ZipSource> PackageSources(const SigningKey& key,
                                      const std::optional<std::filesystem::path>& executable,
                                      std::span<const std::filesystem::path> files) {
  std::vector<ZipSource> sources;
  for (const auto& file : files) sources.push_back({EntryName(file), file});
  if (executable) {
    const RawSignature signature = key.Sign(*executable);
    const std::string name(kNewExecutableName);
    sources.push_back({name, *executable});
    sources.push_back({name + ".sig", std::string(signature.begin(), signature.end())});
  }
  // Windows unpacks into one folder and does not tell cases apart.
  std::set<std::string> seen;
  for (const ZipSource& source : sources) {
    if (!seen.insert(Lowercase(source.name)).second) {
      throw std::runtime_error("two entries of the package are called " + source.name);
    }
  }
  return sources;
}

void Keygen(std::span<const std::string_view> args, std::ostream& out) {
  const Arguments arguments = Parse(args, {"--out"});
  if (!arguments.files.empty()) throw std::invalid_argument("keygen takes no files");
  out << GenerateKeyPair(Required(arguments, "--out")) << "\n";
}

void Sign(std::span<const std::string_view> args, std::ostream& out) {
  const Arguments arguments = Parse(args, {"--key"});
  if (arguments.files.empty()) throw std::invalid_argument("sign needs at least one file");
  const SigningKey key(Required(arguments, "--key"));
  for (const auto& file : arguments.files) {
    key.SignFile(file);
    out << "signed " << file.string() << " in " << SignaturePath(file).string() << "\n";
  }
}

void Package(std::span<const std::string_view> args, std::ostream& out) {
  const Arguments arguments = Parse(args, {"--key", "--out", "--exe"});
  const std::filesystem::path package = Required(arguments, "--out");
  const auto executable = Optional(arguments, "--exe");
  if (arguments.files.empty() && !executable) {
    throw std::invalid_argument("package needs --exe or at least one file");
  }
  const SigningKey key(Required(arguments, "--key"));
  const std::vector<ZipSource> sources = PackageSources(key, executable, arguments.files);
  WriteZip(package, sources);
  key.SignFile(package);
  out << "packed " << sources.size() << " files in " << package.string() << ", signed in "
      << SignaturePath(package).string() << "\n";
}

void List(std::span<const std::string_view> args, std::ostream& out) {
  const Arguments arguments =
      Parse(args, {"--key", "--update-dir", "--host", "--out", "--expiry-days"});
  if (!arguments.files.empty()) throw std::invalid_argument("list takes no files");
  const auto days = Optional(arguments, "--expiry-days");
  ListSigning signing{Required(arguments, "--key"), kDefaultListExpiryDays};
  if (days) signing.expiryDays = ParseListExpiryDays(days->string());
  const UpdateSite site(Required(arguments, "--update-dir"), kDefaultVersion, signing);
  const SignedList signedList =
      site.SignedUpdateList(Required(arguments, "--host").string(), std::time(nullptr));
  const std::filesystem::path list = Required(arguments, "--out");
  WriteWholeFile(list, signedList.list);
  WriteWholeFile(SignaturePath(list), signedList.signature);
  out << "wrote the signed list " << list.string() << " and " << SignaturePath(list).string()
      << "\n";
}

struct Command {
  std::string_view name;
  void (*run)(std::span<const std::string_view> args, std::ostream& out);
};

constexpr std::array kCommands{
    Command{"keygen", Keygen},
    Command{"sign", Sign},
    Command{"package", Package},
    Command{"list", List},
};

}  // namespace

bool IsPublishCommand(std::string_view word) {
  return std::ranges::find(kCommands, word, &Command::name) != kCommands.end();
}

void RunPublishCommand(std::span<const std::string_view> args, std::ostream& out) {
  const auto command =
      std::ranges::find(kCommands, args.empty() ? "" : args.front(), &Command::name);
  if (command == kCommands.end()) throw std::invalid_argument("no such command");
  command->run(args.subspan(1), out);
}

}  // namespace service
