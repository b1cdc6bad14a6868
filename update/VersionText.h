#pragma once

#include <optional>
#include <string>
#include <string_view>

// Version numbers as the version document and the announcement write them:
// decimal text with the user's decimal separator, as Delphi's FloatToStr and
// StrToFloat read and write doubles.

// The general number format: the value rounded to 15 significant digits,
// without trailing zeros, with decimalSeparator only when there are decimals.
// Fixed notation for magnitudes from 0.00001 up to 15 digits before the
// separator; otherwise exponent notation with "E", a "-" only for negative
// exponents and no leading zeros in the exponent ("1E-6", "1.5E-7", "1E20").
// Whether a value lies inside those limits is decided after rounding.
// 0.01 -> "0.01", 2 -> "2", 1234567890123456 -> "1.23456789012346E15".
// Zero is "0" whatever its sign; NaN is "NAN", infinities "INF" and "-INF".
std::string FormatGeneral(double value, char decimalSeparator);

// The number in text, or nothing when text is no number. Accepted: blanks
// (spaces) on either side, an optional sign, digits with at most one
// decimalSeparator (at least one digit before or after it), then an optional
// exponent: "E" or "e", an optional sign and digits. "0,02" is no number when
// the separator is '.'; a value beyond the range of double is none either.
std::optional<double> ParseVersion(std::string_view text, char decimalSeparator);
