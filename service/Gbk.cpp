#include "service/Gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include "service/Utf8.h"

namespace service {
namespace {

struct IconvCloser {
  void operator()(iconv_t descriptor) const { iconv_close(descriptor); }
};
using Iconv = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

// A descriptor per call: iconv keeps state in it, so threads must not share one.
Iconv OpenUtf8ToCp936() {
  const iconv_t descriptor = iconv_open("CP936", "UTF-8");
  if (descriptor == reinterpret_cast<iconv_t>(-1)) {
    throw std::system_error(errno, std::generic_category(), "iconv_open UTF-8 to CP936");
  }
  return Iconv(descriptor);
}

}  // namespace

std::string EncodeGbk(std::string_view utf8) {
  if (!IsValidUtf8(utf8)) throw std::invalid_argument("EncodeGbk needs valid UTF-8");
  const Iconv converter = OpenUtf8ToCp936();
  // No character takes more bytes in GBK than in UTF-8, and "?" replaces a
  // character of at least two UTF-8 bytes, so the output always fits.
  std::string gbk(utf8.size(), '\0');
  char* output = gbk.data();
  std::size_t outputLeft = gbk.size();
  char* input = const_cast<char*>(utf8.data());  // iconv's signature; it does not write
  std::size_t inputLeft = utf8.size();
  while (iconv(converter.get(), &input, &inputLeft, &output, &outputLeft) ==
         static_cast<std::size_t>(-1)) {
    if (errno != EILSEQ) {
      throw std::system_error(errno, std::generic_category(), "iconv UTF-8 to CP936");
    }
    *output++ = '?';
    --outputLeft;
    const std::size_t skipped = Utf8SequenceLength(static_cast<unsigned char>(*input));
    input += skipped;
    inputLeft -= skipped;
  }
  gbk.resize(gbk.size() - outputLeft);
  return gbk;
}

// "?" is never the trail byte of a GBK pair, so any "?" more than the text
// had stands for a character the code page lacks.
std::optional<std::string> EncodeGbkExactly(std::string_view utf8) {
  if (!IsValidUtf8(utf8)) return std::nullopt;
  std::string gbk = EncodeGbk(utf8);
  if (std::ranges::count(gbk, '?') != std::ranges::count(utf8, '?')) return std::nullopt;
  return gbk;
}

}  // namespace service
