#pragma once

#include "service/Rewriter.h"

namespace service::fixtures {

// One rewriter for all the tests of a program: loading its dictionary takes a while.
inline const ChineseRewriter& Rewriter() {
  static const ChineseRewriter rewriter("t2s.json");
  return rewriter;
}

}  // namespace service::fixtures
