#include "service/Options.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace service {
namespace {

CommandLine Parse(std::vector<std::string_view> args) { return ParseCommandLine(args); }

TEST(ParseCommandLine, DefaultsToTheLoopbackServiceWithT2s) {
  const CommandLine commandLine = Parse({});
  EXPECT_FALSE(commandLine.showHelp);
  EXPECT_EQ(commandLine.options.bindAddress, "127.0.0.1");
  EXPECT_EQ(commandLine.options.port, TALVOREN_SERVICE_PORT);
  EXPECT_EQ(commandLine.options.openccConfig, "t2s.json");
  EXPECT_EQ(commandLine.options.maxBody, 8u * 1024 * 1024);
  EXPECT_EQ(commandLine.options.updateDir, "");
  EXPECT_EQ(commandLine.options.version, TALVOREN_VERSION_TEXT);  // the program's own
}

TEST(ParseCommandLine, TakesValuesAsNextArgumentOrAfterEquals) {
  const CommandLine commandLine =
      Parse({"--bind", "0.0.0.0", "--port=0", "--opencc-config", "/etc/tw2sp.json",
             "--max-body=1024", "--update-dir", "/srv/updates", "--version=0.02"});
  EXPECT_EQ(commandLine.options.bindAddress, "0.0.0.0");
  EXPECT_EQ(commandLine.options.port, 0);
  EXPECT_EQ(commandLine.options.openccConfig, "/etc/tw2sp.json");
  EXPECT_EQ(commandLine.options.maxBody, 1024u);
  EXPECT_EQ(commandLine.options.updateDir, "/srv/updates");
  EXPECT_EQ(commandLine.options.version, "0.02");
}

TEST(ParseCommandLine, SetsTheServerLimits) {
  const ServerLimits limits = LimitsOf(Parse({"--max-body=100", "--head-timeout", "3",
                                              "--body-timeout=4", "--threads", "5", "--queue=6"})
                                           .options);
  EXPECT_EQ(limits.maxBody, 100u);
  EXPECT_EQ(limits.headTimeout, std::chrono::seconds(3));
  EXPECT_EQ(limits.bodyTimeout, std::chrono::seconds(4));
  EXPECT_EQ(limits.threads, 5u);
  EXPECT_EQ(limits.queue, 6u);
}

TEST(ParseCommandLine, RecognisesHelp) {
  EXPECT_TRUE(Parse({"--port", "1", "--help"}).showHelp);
  EXPECT_NE(Usage("talvoren-service").find("--max-body BYTES"), std::string::npos);
}

class RefusesCommandLine : public ::testing::TestWithParam<std::vector<std::string_view>> {};

TEST_P(RefusesCommandLine, WithAMessage) { EXPECT_THROW(Parse(GetParam()), std::invalid_argument); }

INSTANTIATE_TEST_SUITE_P(Faults, RefusesCommandLine,
                         ::testing::Values(std::vector<std::string_view>{"--port"},
                                           std::vector<std::string_view>{"--port", "65536"},
                                           std::vector<std::string_view>{"--port", "-1"},
                                           std::vector<std::string_view>{"--port", "80x"},
                                           std::vector<std::string_view>{"--port="},
                                           std::vector<std::string_view>{"--max-body", "0"},
                                           std::vector<std::string_view>{"--threads", "0"},
                                           std::vector<std::string_view>{"--queue", "0"},
                                           std::vector<std::string_view>{"--head-timeout=0"},
                                           std::vector<std::string_view>{"--bind="},
                                           std::vector<std::string_view>{"--update-dir"},
                                           std::vector<std::string_view>{"--verbose"},
                                           std::vector<std::string_view>{"8640"}));

}  // namespace
}  // namespace service
