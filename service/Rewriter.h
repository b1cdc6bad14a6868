#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace opencc {
class SimpleConverter;
}

namespace service {

// The rewriting the service applies to a text: an OpenCC conversion followed
// by TidyChineseSpacing. One instance serves all threads at once.
class ChineseRewriter {
 public:
  // Loads an OpenCC configuration: a path, or a name such as "t2s.json" that
  // OpenCC finds among its installed data. Throws std::runtime_error when the
  // configuration cannot be loaded.
  explicit ChineseRewriter(const std::string& openccConfig);
  ~ChineseRewriter();
  ChineseRewriter(const ChineseRewriter&) = delete;
  ChineseRewriter& operator=(const ChineseRewriter&) = delete;

  // Rewrites UTF-8 text into UTF-8 text; throws std::invalid_argument for
  // input that is not valid UTF-8.
  std::string Rewrite(std::string_view utf8) const;

 private:
  std::string Convert(std::string_view utf8) const;

  std::unique_ptr<opencc::SimpleConverter> converter_;
};

}  // namespace service
