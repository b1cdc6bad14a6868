// A signing key that other users may read is refused before it is loaded.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>

#include "service/Signing.h"
#include "service/tests/TempFolder.h"

namespace service {
namespace {

TEST(SigningKeyFile, IsLoadedOnlyWhenItsOwnerAloneMayReadIt) {
  const fixtures::TempFolder folder;
  GenerateKeyPair(folder.Path(), SignatureRole::kList);
  const std::filesystem::path key = folder.Path() / "list.key";
  const struct {
    mode_t mode;
    bool loads;
  } cases[] = {{0600, true},  {0400, true},  {0640, false},
               {0604, false}, {0644, false}, {0620, false}};
  for (const auto& [mode, loads] : cases) {
    ASSERT_EQ(chmod(key.c_str(), mode), 0);
    if (loads) {
      EXPECT_NO_THROW(SigningKey{key}) << std::oct << mode;
      continue;
    }
    try {
      SigningKey{key};
      ADD_FAILURE() << "loaded with mode " << std::oct << mode;
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(key.string()), std::string::npos) << message;
      EXPECT_NE(message.find("chmod 600"), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace service
