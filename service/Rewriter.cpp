/*
 * Converts text with OpenCC and then tidies its spacing. Rewrite checks the encoding before either
 * step, so Convert and TidyChineseSpacing start from valid input.
 */
#include "service/Rewriter.h"

#include <opencc/SimpleConverter.hpp>
#include <stdexcept>

#include "service/Tidy.h"
#include "service/Utf8.h"

namespace service {
namespace {

std::unique_ptr<opencc::SimpleConverter> LoadConverter(const std::string& config) {
  try {
    return std::make_unique<opencc::SimpleConverter>(config);
  } catch (const std::exception& error) {
    throw std::runtime_error("cannot load OpenCC configuration " + config + ": " + error.what());
  }
}

}  // namespace

ChineseRewriter::ChineseRewriter(const std::string& openccConfig)
    : converter_(LoadConverter(openccConfig)) {}

// Defined here because the header only declares SimpleConverter, and unique_ptr needs the complete
// type to delete it.
ChineseRewriter::~ChineseRewriter() = default;

std::string ChineseRewriter::Rewrite(std::string_view utf8) const {
  if (!IsValidUtf8(utf8)) throw std::invalid_argument("ChineseRewriter needs valid UTF-8");
  return TidyChineseSpacing(Convert(utf8));
}

// OpenCC stops at the first NUL byte, so the text goes through piece by piece.
std::string ChineseRewriter::Convert(std::string_view utf8) const {
  std::string converted;
  converted.reserve(utf8.size());
  while (true) {
    const auto nul = utf8.find('\0');
    // With no NUL left, nul is npos and the piece is the whole rest. "a", NUL, "b" is converted as
    // "a" and "b", with the NUL put back between them.
    const auto piece = utf8.substr(0, nul);
    converted += converter_->Convert(piece.data(), piece.size());
    if (nul == std::string_view::npos) return converted;
    converted.push_back('\0');
    utf8.remove_prefix(nul + 1);
  }
}

}  // namespace service
