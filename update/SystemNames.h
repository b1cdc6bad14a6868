#pragma once
// The name rule's view of the running Windows system.
#include <cstddef>
#include <string_view>

#include "update/PackageName.h"

// Bytes (1 or 2) of the character at pos as the system's ANSI code page reads it: 2 only for a
// lead byte that makes one valid character with the byte after it.
std::size_t SystemCharLength(std::string_view text, std::size_t pos);

// The running executable's file names (long and short) and the system's code page.
NameContext OwnNameContext();
