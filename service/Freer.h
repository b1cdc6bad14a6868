#pragma once

namespace service {

// A std::unique_ptr deleter that hands the object to a C library's own free function (BN_free,
// fclose, ...).
template <auto Free>
struct Freer {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};

}  // namespace service
