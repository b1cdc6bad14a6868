#pragma once

#include <string>
#include <string_view>

// The hand-over script "$del$.bat": it waits until the old executable, moved
// aside as "txttmp.tmp", can be deleted, starts exeName (the new executable,
// as the command interpreter finds it in the current directory), deletes
// itself and ends. Seven lines, each ended by CR LF, the last one too.
// exeName is written as given (ANSI bytes).
std::string SelfReplaceScriptText(std::string_view exeName);
