/*
 * Rewrites Chinese text in one pass over its code points: the bytes are decoded, a Tidier walks
 * them with pos_ and appends to out_, and the result is encoded again. Whether a character follows
 * Chinese is judged by the last character written, not by the input, so in "好?!" the "？" just made
 * lets the "!" convert too. A Tidier serves for one Run, which moves its output out.
 */
#include "service/Tidy.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

#include "service/Utf8.h"

namespace service {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

constexpr std::array kChineseRanges{
    CodeRange{0x2E80, 0x2FDF},    // radicals
    CodeRange{0x3001, 0x303F},    // CJK punctuation, without the ideographic space
    CodeRange{0x3040, 0x312F},    // kana, bopomofo
    CodeRange{0x31A0, 0x4DBF},    // bopomofo extension .. extension A
    CodeRange{0x4E00, 0x9FFF},    // unified ideographs
    CodeRange{0xF900, 0xFAFF},    // compatibility ideographs
    CodeRange{0xFE10, 0xFE1F},    // vertical forms
    CodeRange{0xFE30, 0xFE4F},    // compatibility forms
    CodeRange{0xFF01, 0xFF60},    // full-width ASCII forms and brackets
    CodeRange{0xFFE0, 0xFFE6},    // full-width signs
    CodeRange{0x20000, 0x3FFFF},  // supplementary ideographic planes
};

bool IsChinese(char32_t c) {
  return std::ranges::any_of(kChineseRanges,
                             [c](CodeRange range) { return c >= range.first && c <= range.last; });
}

bool IsBlank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u00A0'; }

std::optional<char32_t> FullWidthOf(char32_t c) {
  switch (c) {
    case U',': return U'，';
    case U'.': return U'。';
    case U';': return U'；';
    case U':': return U'：';
    case U'?': return U'？';
    case U'!': return U'！';
    case U'(': return U'（';
    case U')': return U'）';
    default: return std::nullopt;
  }
}

class Tidier {
 public:
  // No step writes more code points than it reads, so this reservation holds the whole result.
  explicit Tidier(std::u32string_view text) : text_(text) { out_.reserve(text.size()); }

  std::u32string Run() {
    while (pos_ < text_.size()) {
      const char32_t c = text_[pos_];
      if (IsBlank(c)) {
        TakeBlanks();
      } else if (c == U'.' && AfterChinese()) {
        // A dot that does not follow Chinese, as in "3.14", reaches the last branch and is copied.
        TakeDots();
      } else if (c == U'(') {
        // The form is settled before Emit appends the parenthesis, because AfterChinese looks at
        // the end of out_.
        openParens_.push_back(AfterChinese());
        Emit(c, openParens_.back());
      } else if (c == U')') {
        Emit(c, ClosingParenIsFullWidth());
      } else {
        // Emit dereferences the full-width form, so the flag may be true only for a character that
        // has one.
        Emit(c, AfterChinese() && FullWidthOf(c));
      }
    }
    return std::move(out_);
  }

 private:
  bool AfterChinese() const { return !out_.empty() && IsChinese(out_.back()); }

  void Emit(char32_t c, bool fullWidth) {
    out_.push_back(fullWidth ? *FullWidthOf(c) : c);
    ++pos_;
  }

  // Gives the index just past the run that starts at pos_, which is text_.size() when the run
  // reaches the end.
  std::size_t EndOfRun(auto belongs) const {
    const auto rest = text_.substr(pos_);
    const auto end = std::ranges::find_if_not(rest, belongs);
    return pos_ + static_cast<std::size_t>(end - rest.begin());
  }

  void TakeBlanks() {
    const std::size_t end = EndOfRun(IsBlank);
    // The right neighbour is taken from the input as it stands: in "中 ," the comma is not Chinese,
    // so the space stays, and the comma after it stays ASCII.
    const bool betweenChinese = AfterChinese() && end < text_.size() && IsChinese(text_[end]);
    if (!betweenChinese) out_.push_back(U' ');
    pos_ = end;
  }

  void TakeDots() {
    const std::size_t end = EndOfRun([](char32_t c) { return c == U'.'; });
    // One dot becomes "。"; two, three or six dots all become the same "……".
    out_ += end - pos_ == 1 ? U"。" : U"……";
    pos_ = end;
  }

  // Pops the matching entry, so it must be called exactly once for each ")".
  bool ClosingParenIsFullWidth() {
    if (openParens_.empty()) return AfterChinese();
    const bool openedFullWidth = openParens_.back();
    openParens_.pop_back();
    return openedFullWidth;
  }

  std::u32string_view text_;
  std::size_t pos_ = 0;
  std::u32string out_;
  std::vector<bool> openParens_;  // per open "(": whether it became full-width
};

}  // namespace

std::string TidyChineseSpacing(std::string_view utf8) {
  const auto text = DecodeUtf8(utf8);
  if (!text) throw std::invalid_argument("TidyChineseSpacing needs valid UTF-8");
  return EncodeUtf8(Tidier(*text).Run());
}

}  // namespace service
