/*
 * Decodes a form body into name and value pairs and finds a value by its name. DecodeForm cuts the
 * body at "&", DecodeField cuts a piece at its first "=", and DecodeComponent then undoes the
 * escapes on either side. One bad escape anywhere gives up the whole body.
 */
#include "service/Form.h"

#include <algorithm>

namespace service {
namespace {

std::optional<int> HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

std::optional<std::string> DecodeComponent(std::string_view encoded) {
  std::string decoded;
  decoded.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '+') {
      decoded.push_back(' ');
    } else if (c != '%') {
      decoded.push_back(c);
    } else {
      // Both digits must lie inside the text: "%4" fails here, while "%41" gives 4 * 16 + 1 = 65,
      // the letter A.
      if (i + 2 >= encoded.size()) return std::nullopt;
      const auto high = HexDigitValue(encoded[i + 1]);
      const auto low = HexDigitValue(encoded[i + 2]);
      if (!high || !low) return std::nullopt;
      decoded.push_back(static_cast<char>(*high * 16 + *low));
      i += 2;
    }
  }
  return decoded;
}

// Splits before decoding, so that an escaped "=" (%3D) stays part of the name or value.
std::optional<FormField> DecodeField(std::string_view piece) {
  const auto equals = piece.find('=');
  auto name = DecodeComponent(piece.substr(0, equals));
  auto value = equals == std::string_view::npos ? std::optional<std::string>{std::string{}}
                                                : DecodeComponent(piece.substr(equals + 1));
  if (!name || !value) return std::nullopt;
  return FormField{std::move(*name), std::move(*value)};
}

}  // namespace

std::optional<std::vector<FormField>> DecodeForm(std::string_view body) {
  std::vector<FormField> fields;
  while (!body.empty()) {
    const auto ampersand = body.find('&');
    const auto piece = body.substr(0, ampersand);
    // npos + 1 would wrap to 0 and remove nothing, so the last piece needs its own case for the
    // loop to end.
    body.remove_prefix(ampersand == std::string_view::npos ? body.size() : ampersand + 1);
    if (piece.empty()) continue;
    auto field = DecodeField(piece);
    if (!field) return std::nullopt;
    fields.push_back(std::move(*field));
  }
  return fields;
}

std::optional<std::string_view> FindField(const std::vector<FormField>& fields,
                                          std::string_view name) {
  const auto found = std::ranges::find(fields, name, &FormField::name);
  if (found == fields.end()) return std::nullopt;
  return found->value;
}

}  // namespace service
