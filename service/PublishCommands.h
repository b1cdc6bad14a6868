#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace service {

// The maker's commands of talvoren-service:
//   keygen --out DIR                  a key pair (GenerateKeyPair); prints the public key
//   sign --key KEYFILE FILE...        FILE.sig for each file
//   package --key KEYFILE --out PKG.zip [--exe EXECUTABLE] [FILE...]
//       a zip of the files under their bare names and, with --exe, of the
//       executable as Quorvane.tmp with its signature Quorvane.tmp.sig; then
//       PKG.zip.sig. Names are stored in GBK, for the desktop program.
//   list --key KEYFILE --update-dir DIR --host HOST --out FILE [--expiry-days N]
//       the signed update list of DIR's packages, with URLs on HOST, for a
//       static web server: FILE and its signature FILE.sig (UpdateSite's
//       SignedUpdateList at the time of the call)

// Whether `word` names one of the commands.
bool IsPublishCommand(std::string_view word);

// Runs the command args[0] with the arguments after it and reports on `out`
// what it made. Throws std::invalid_argument for a malformed command line and
// std::runtime_error when the work fails: a key file that exists already, an
// unreadable key or file, two entries of a package whose names Windows takes
// for the same, or an entry name without a GBK form.
void RunPublishCommand(std::span<const std::string_view> args, std::ostream& out);

}  // namespace service
