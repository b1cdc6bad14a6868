/*
 * Converts between UTF-8 and code points, strict when decoding. ClassifyLead alone decides what
 * may start a sequence, so decoding, validation and the length query agree. DecodeOne reads one
 * sequence and its callers advance by the length it gives; the first ill-formed one ends the call
 * without a partial result. Encoding checks nothing itself.
 */
#include "service/Utf8.h"

namespace service {
namespace {

// What a lead byte promises: the sequence length, the bits it carries and the
// range of the second byte, which is where overlongs, surrogates and values
// above U+10FFFF are ruled out.
struct LeadByte {
  std::size_t length;
  char32_t bits;
  unsigned char secondMin;
  unsigned char secondMax;
};

std::optional<LeadByte> ClassifyLead(unsigned char lead) {
  // The zero bounds are never read, as a single byte has no second one.
  if (lead < 0x80) return LeadByte{1, lead, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return LeadByte{2, lead & 0x1Fu, 0x80, 0xBF};
  if (lead == 0xE0) return LeadByte{3, lead & 0x0Fu, 0xA0, 0xBF};
  // Must come before the wider test for E1 to EF, which includes ED: the bytes ED A0 80 would
  // otherwise decode to the surrogate U+D800.
  if (lead == 0xED) return LeadByte{3, lead & 0x0Fu, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return LeadByte{3, lead & 0x0Fu, 0x80, 0xBF};
  if (lead == 0xF0) return LeadByte{4, lead & 0x07u, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return LeadByte{4, lead & 0x07u, 0x80, 0xBF};
  // F4 90 80 80 would be 0x110000, so the second byte stops at 8F.
  if (lead == 0xF4) return LeadByte{4, lead & 0x07u, 0x80, 0x8F};
  return std::nullopt;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the sequence at the front of `bytes`; gives its code point and length.
std::optional<std::pair<char32_t, std::size_t>> DecodeOne(std::string_view bytes) {
  // The caller must pass at least one byte.
  const auto lead = ClassifyLead(static_cast<unsigned char>(bytes.front()));
  if (!lead || bytes.size() < lead->length) return std::nullopt;
  char32_t codePoint = lead->bits;
  for (std::size_t i = 1; i < lead->length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const bool inRange =
        i == 1 ? byte >= lead->secondMin && byte <= lead->secondMax : IsContinuation(byte);
    if (!inRange) return std::nullopt;
    // Each byte adds six bits: E4 B8 AD goes from 0x4 to 0x138 to 0x4E2D.
    codePoint = (codePoint << 6) | (byte & 0x3Fu);
  }
  return std::pair{codePoint, lead->length};
}

}  // namespace

std::optional<std::u32string> DecodeUtf8(std::string_view bytes) {
  std::u32string codePoints;
  // A code point takes at least one byte, so the byte count is an upper bound.
  codePoints.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto decoded = DecodeOne(bytes);
    if (!decoded) return std::nullopt;
    codePoints.push_back(decoded->first);
    bytes.remove_prefix(decoded->second);
  }
  return codePoints;
}

bool IsValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto decoded = DecodeOne(bytes);
    if (!decoded) return false;
    bytes.remove_prefix(decoded->second);
  }
  return true;
}

std::string EncodeUtf8(std::u32string_view codePoints) {
  std::string bytes;
  bytes.reserve(codePoints.size() * 3);
  const auto put = [&bytes](char32_t value) { bytes.push_back(static_cast<char>(value)); };
  for (const char32_t c : codePoints) {
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | (c >> 6));
      put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      put(0xE0 | (c >> 12));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    } else {
      // U+1F600 gives F0 9F 98 80.
      put(0xF0 | (c >> 18));
      put(0x80 | ((c >> 12) & 0x3F));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    }
  }
  return bytes;
}

// Looks at the lead byte alone, so the length may exceed the bytes a caller has left.
std::size_t Utf8SequenceLength(unsigned char lead) {
  const auto classified = ClassifyLead(lead);
  return classified ? classified->length : 1;
}

}  // namespace service
