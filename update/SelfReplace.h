#pragma once
// The hand-over to a new executable. The update dialog unpacks it as "Quorvane.tmp"; the running
// file is moved aside as "txttmp.tmp", the new one takes the name "Talvoren.exe", and the script
// "$del$.bat", started hidden, deletes the old file once its process has ended and starts the new
// one. Every name but the script's is relative to the current directory; the script lies in the
// program directory.
#include <cstdint>
#include <functional>
#include <string>

#include "forms/Form.h"
#include "update/ReleaseRules.h"
#include "update/RunningVersion.h"

// The machine the running program is built for.
Machine RunningMachine();

// What the hand-over does outside its files. Starts as the real behaviour; tests replace members
// and put the copy they took back.
struct SelfReplacePlatform {
    // Starts the script hidden at idle priority in a process of its own, without waiting for it;
    // a failed start goes unreported. The argument is the full command line.
    std::function<void(const std::string& commandLine)> StartScript;
    // Blocks the calling thread; no message is serviced meanwhile.
    std::function<void(unsigned milliseconds)> Wait;
    // Shows the folder in the system shell.
    std::function<void(const std::string& folder)> OpenFolder;
    // The running executable's full path (ANSI), as the process's own module names it.
    std::function<std::string()> ExecutablePath;
};
SelfReplacePlatform& SelfReplaceHooks();

// Writes "$del$.bat" in the program directory anew (truncating an existing one) and starts it
// with its quoted full path as command line. Throws std::runtime_error naming the file when the
// script cannot be written; nothing is started then.
void WriteSelfReplaceScript();

// At each show of the main window: deletes a left-over "txttmp.tmp"; then, when a
// "Quorvane.tmp" is present whose release statement "Quorvane.tmp.sig" holds and names a version
// above RunningVersion() for RunningMachine(), which its PE header confirms, moves the running
// file aside and gives the new file the target name; when that second renaming fails, the running
// file gets its own name back and nothing more happens. Once both are renamed: removes
// "Quorvane.tmp.sig", starts the script, waits 3000 ms and closes `mainWindow`.
void FinishPendingReplacement(forms::Form& mainWindow);

// After the user agreed to run the downloaded update: as FinishPendingReplacement up to the
// script. Once the script is started: waits 3000 ms, requests the end of the program, opens
// the program directory, reports "升级完成" in a box owned by `dialog`, closes `mainWindow`,
// then `dialog`. When nothing was handed over, the dialog stays open and nothing is reported.
void ReplaceAfterDownload(forms::Form& dialog, forms::Form& mainWindow);
