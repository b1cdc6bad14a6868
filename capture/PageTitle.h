#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The bytes between the first startMarker and the first endMarker of source,
// with positions counted from 1:
//   s = position of startMarker (0 when absent) + length of startMarker,
//   e = position of endMarker (0 when absent),
//   result = the e - s bytes from position s; a start below 1 counts as 1,
//   a start past the end or a count of zero or less gives "", a count that
//   runs past the end stops there.
// Both searches start at the beginning of source, compare bytes exactly,
// match only on GBK character boundaries and stop at the first zero byte.
// So with "<title>"/"</title>": no start marker but an end marker at q > 7
// gives the bytes 7..q-1 of the page; an end marker before the start gives "".
std::string ExtractBetween(std::string_view source, std::string_view startMarker,
                           std::string_view endMarker);

// Whether the first `count` bytes are UTF-8 and not plain ASCII: every byte
// of 0x80 or more belongs to a sequence of a lead byte with k leading one
// bits (2..8) and k-1 continuation bytes (10xxxxxx), none is cut off, and at
// least one such byte is present. Overlong forms and values beyond U+10FFFF
// pass.
bool LooksLikeUtf8(const char* bytes, std::size_t count);
