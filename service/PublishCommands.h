#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace service {

// The maker's commands of talvoren-service. The release key stays on the
// publisher's own machine (keygen, sign, package, release); the list key
// goes with the update folder (publish). See PublishCommandsHelp.

// Whether `word` names one of the commands.
bool IsPublishCommand(std::string_view word);

// Runs the command args[0] with the arguments after it and reports on `out`
// what it made. Throws std::invalid_argument for a malformed command line or
// an executable that disagrees with the stated version or machine, and
// std::runtime_error when the work fails: a key file that exists already, an
// unreadable key or file, two entries of a package whose names Windows takes
// for the same, an entry name without a GBK form, or a folder that cannot be
// published (Publish).
void RunPublishCommand(std::span<const std::string_view> args, std::ostream& out);

// The commands' lines of the usage synopsis, each starting with "       " + program.
std::string PublishCommandsSynopsis(const std::string& program);

// What each command does, for --help.
std::string PublishCommandsHelp();

}  // namespace service
