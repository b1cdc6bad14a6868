/*
 * Joins fixed batch lines around exeName; the del repeats through the label because Windows
 * refuses to delete a running executable's file.
 */
#include "update/ReplaceScript.h"

#include <initializer_list>

std::string SelfReplaceScriptText(std::string_view exeName) {
    using namespace std::string_view_literals;
    std::string script;
    for (std::string_view line :
         {":try2"sv, "del txttmp.tmp"sv, "if exist \"txttmp.tmp\" goto try2"sv, exeName, "del %0"sv,
          "cls"sv, "exit"sv}) {
        script.append(line).append("\r\n");
    }
    return script;
}
