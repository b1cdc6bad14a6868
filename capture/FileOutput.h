#pragma once
// Files written so that they are never seen half-written.
#include <string>

// Writes `bytes` to a temporary file beside `path`, then moves it over `path`: a crash, a full
// disk or a second writer of the same name never leaves a torn file, and the last writer wins.
// Throws std::runtime_error naming the file when it cannot be written; no temporary is left.
void WriteFileWhole(const std::string& path, const std::string& bytes);

// Creates the directory with all its missing parents; false when it still does not exist.
bool ForceDirectories(const std::string& directory);

