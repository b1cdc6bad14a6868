#pragma once
// Where the running executable lies: its files (settings, update records) sit beside it.
#include <string>

namespace win {

// The directory of the running executable, with its trailing separator.
std::string ProgramDirectory();

}  // namespace win
