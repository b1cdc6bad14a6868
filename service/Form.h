#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace service {

struct FormField {
  std::string name;
  std::string value;
};

// Decodes an application/x-www-form-urlencoded body. Fields are separated by
// "&", name and value by the first "="; in both, "+" stands for a blank and
// %XX (hex digits of either case) for the byte XX. An empty piece ("a=1&&b=2")
// is skipped, a piece without "=" is a field with an empty value.
// Gives nothing when a "%" is not followed by two hex digits.
std::optional<std::vector<FormField>> DecodeForm(std::string_view body);

// The value of the first field called `name`, or nothing when there is none.
// The view points into `fields`.
std::optional<std::string_view> FindField(const std::vector<FormField>& fields,
                                          std::string_view name);

}  // namespace service
