#pragma once
// The paths the desktop program asks the service for.
#include <string_view>

namespace service {

inline constexpr std::string_view kRewritePath = "/drelmont.php";
inline constexpr std::string_view kHelpPath = "/drelmont/index.htm";
inline constexpr std::string_view kAboutPath = "/";
inline constexpr std::string_view kVersionPath = "/drelmont/setxml.asp";
inline constexpr std::string_view kUpdateListPath = "/drelmont/update.htm";
inline constexpr std::string_view kUpdateListSignaturePath = "/drelmont/update.htm.sig";
// Followed by a package's or signature's percent-encoded name.
inline constexpr std::string_view kPackagesPath = "/drelmont/packages/";
// Followed by the name of a picture that the home page shows.
inline constexpr std::string_view kPicturesPath = "/images/";

}  // namespace service
