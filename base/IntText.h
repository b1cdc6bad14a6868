#pragma once

#include <string_view>

// The integer written in text, or fallback when text is no integer.
// Accepted: leading spaces, an optional sign, then either decimal digits or
// hexadecimal digits (either case) behind "$", "0x", "0X", "x" or "X".
// Anything else (empty text, no digits, trailing characters, a decimal value
// outside the 32-bit int range, more than 32 bits of hexadecimal) gives the
// fallback. Hexadecimal values above 0x7FFFFFFF wrap to negative ("$FFFFFFFF"
// is -1), as in Delphi.
int StrToIntDef(std::string_view text, int fallback);
