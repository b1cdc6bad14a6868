// The service against slow, large and many clients: a scripted client on a loopback socket.

#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "service/Gbk.h"
#include "service/RequestLog.h"
#include "service/ServiceServer.h"
#include "service/tests/ClientForm.h"
#include "service/tests/Connection.h"
#include "service/tests/ServerThread.h"
#include "service/tests/TempFolder.h"
#include "service/tests/TestRewriter.h"

namespace service {
namespace {

using namespace std::chrono_literals;
using fixtures::Connection;
using fixtures::Rewriter;
using fixtures::ServerThread;

// Small limits, so that each one is reached within a second.
ServerLimits TightLimits() {
  return ServerLimits{.maxBody = 64 * 1024,
                      .headTimeout = 600ms,
                      .bodyTimeout = 600ms,
                      .readTimeout = 2s,
                      .maxHeadBytes = 4096,
                      .maxLineBytes = 1024,
                      .maxHeaders = 16,
                      .threads = 2,
                      .queue = 2,
                      .waiting = 64};
}

// The log lines of a server, kept for the test to look at. A line is written once the reply is
// out, so the client may have it before the line exists.
class LogLines {
 public:
  LogSink Sink() {
    return [this](const std::string& line) {
      {
        const std::lock_guard lock(mutex_);
        lines_.push_back(line);
      }
      added_.notify_all();
    };
  }
  // The lines once there are `count`, or after five seconds those there are.
  std::vector<std::string> Lines(std::size_t count) {
    std::unique_lock lock(mutex_);
    added_.wait_for(lock, 5s, [&] { return lines_.size() >= count; });
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<std::string> lines_;
};

const std::string kPostHead =
    "POST /drelmont.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
    "Content-Type: application/x-www-form-urlencoded\r\n";

// A client that sends `start`, then `piece` after every `pause` in which no reply came, at most
// `pieces` times; the reply is whatever arrived until the server closed.
struct Script {
  std::string start;
  std::string piece;
  std::chrono::milliseconds pause{0};
  int pieces = 0;
};

struct Outcome {
  std::string reply;
  int piecesSent = 0;
};

bool Readable(int fd, std::chrono::milliseconds wait) {
  pollfd polled{fd, POLLIN, 0};
  return poll(&polled, 1, static_cast<int>(wait.count())) > 0;
}

Outcome Play(int port, const Script& script) {
  Outcome outcome;
  Connection connection(port);
  if (!connection.Connected()) return outcome;
  send(connection.Fd(), script.start.data(), script.start.size(), MSG_NOSIGNAL);
  while (!Readable(connection.Fd(), script.pause) && outcome.piecesSent < script.pieces) {
    if (send(connection.Fd(), script.piece.data(), script.piece.size(), MSG_NOSIGNAL) <= 0) break;
    ++outcome.piecesSent;
  }
  if (Readable(connection.Fd(), 5s)) outcome.reply = connection.ReadUntil("");
  return outcome;
}

std::string Chunk(std::size_t size) {
  std::ostringstream chunk;
  chunk << std::hex << size << "\r\n" << std::string(size, 'a') << "\r\n";
  return chunk.str();
}

std::string Headers(int count, std::size_t valueLength) {
  std::string headers;
  for (int i = 0; i < count; ++i) {
    headers += "X-Filler-" + std::to_string(i) + ": " + std::string(valueLength, 'v') + "\r\n";
  }
  return headers;
}

struct LimitCase {
  const char* name;
  Script script;
  const char* status;  // the reply's status line starts with it
};

class SlowClient : public ::testing::TestWithParam<LimitCase> {
 protected:
  RequestHandler handler_{Rewriter()};
  LogLines log_;
  ServerThread server_{handler_, TightLimits(), log_.Sink()};
};

// Each script would go on for several times its limit; the server cuts it at the limit.
TEST_P(SlowClient, IsAnsweredWithARefusalBeforeItsScriptRunsOut) {
  const LimitCase& limitCase = GetParam();
  const Outcome outcome = Play(server_.Port(), limitCase.script);
  EXPECT_EQ(outcome.reply.rfind(limitCase.status, 0), 0u) << outcome.reply;
  EXPECT_LT(outcome.piecesSent, limitCase.script.pieces) << "the server waited to the end";
  EXPECT_NE(outcome.reply.find("Connection: close\r\n"), std::string::npos) << outcome.reply;
  const std::string status = std::string(limitCase.status).substr(9);
  const auto lines = log_.Lines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" status=" + status + " "), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SlowClient,
    ::testing::Values(
        // A header line every 100 ms: each read is quick, the head as a whole is too slow.
        LimitCase{"HeaderTrickle", {kPostHead, "X-Slow: 1\r\n", 100ms, 40}, "HTTP/1.1 408"},
        LimitCase{"SilentAfterRequestLine", {"GET / HTTP/1.1\r\n", "", 100ms, 40}, "HTTP/1.1 408"},
        LimitCase{"BodyTrickle",
                  {kPostHead + "Content-Length: 60000\r\n\r\ntext=", "a", 100ms, 40},
                  "HTTP/1.1 408"},
        // Endless and fast: refused once the received body passes the limit.
        LimitCase{"EndlessChunkedBody",
                  {kPostHead + "Transfer-Encoding: chunked\r\n\r\n", Chunk(4096), 1ms, 4000},
                  "HTTP/1.1 413"},
        LimitCase{"EndlessBodyWithoutLength",
                  {kPostHead + "\r\n", std::string(4096, 'a'), 1ms, 4000},
                  "HTTP/1.1 413"},
        // Refused on the announced length: not a byte of the body is needed.
        LimitCase{"AnnouncedLengthOverLimit",
                  {kPostHead + "Content-Length: 65537\r\n\r\n", std::string(4096, 'a'), 1ms, 4000},
                  "HTTP/1.1 413"},
        LimitCase{"HugeAnnouncedLength",
                  {kPostHead + "Content-Length: 99999999999999999999\r\n\r\n", "", 100ms, 40},
                  "HTTP/1.1 400"},
        LimitCase{
            "ContinueAskedForTooLargeABody",
            {kPostHead + "Expect: 100-continue\r\nContent-Length: 1000000\r\n\r\n", "", 100ms, 40},
            "HTTP/1.1 413"},
        LimitCase{
            "HeaderLineTooLong", {kPostHead + Headers(1, 2000), "", 100ms, 40}, "HTTP/1.1 431"},
        LimitCase{"EndlessHeaderLine",
                  {kPostHead + "X-Endless: ", std::string(512, 'v'), 1ms, 4000},
                  "HTTP/1.1 431"},
        LimitCase{"TooManyHeaders", {kPostHead + Headers(20, 4), "", 100ms, 40}, "HTTP/1.1 431"},
        LimitCase{"HeadTooLarge", {kPostHead + Headers(8, 900), "", 100ms, 40}, "HTTP/1.1 431"},
        LimitCase{"RequestLineTooLong",
                  {"GET /" + std::string(2000, 'p') + " HTTP/1.1\r\n", "", 100ms, 40},
                  "HTTP/1.1 414"}),
    [](const auto& info) { return std::string(info.param.name); });

// Slow heads hold no worker: with two threads, many trickling clients do not delay a rewrite.
TEST(ServerLimits, AnswersARewriteWhileSlowHeadsOutnumberTheThreads) {
  const RequestHandler handler(Rewriter());
  ServerLimits limits = TightLimits();
  limits.headTimeout = 5s;
  ServerThread server(handler, limits, [](const std::string&) {});
  std::vector<std::unique_ptr<Connection>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<Connection>(server.Port()));
    slow.back()->Send(kPostHead);
  }
  httplib::Client client("127.0.0.1", server.Port());
  client.set_read_timeout(2s);
  const auto result =
      client.Post("/drelmont.php", client::Body("標題"), std::string(client::kFormType));
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, EncodeGbk("标题"));
}

// Threads and queue taken by slow bodies: the next request is told so at once.
TEST(ServerLimits, AnswersBusyWhenThreadsAndQueueAreTaken) {
  const RequestHandler handler(Rewriter());
  ServerLimits limits = TightLimits();
  limits.bodyTimeout = 5s;
  ServerThread server(handler, limits, [](const std::string&) {});
  std::vector<std::unique_ptr<Connection>> holding;
  for (std::size_t i = 0; i < limits.threads + limits.queue; ++i) {
    holding.push_back(std::make_unique<Connection>(server.Port()));
    holding.back()->Send(kPostHead + "Content-Length: 100\r\n\r\ntext=");
    std::this_thread::sleep_for(50ms);  // each taken by the gate before the next
  }
  Connection refused(server.Port());
  refused.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const std::string reply = refused.ReadUntil("");
  EXPECT_EQ(reply.rfind("HTTP/1.1 503", 0), 0u) << reply;
  EXPECT_NE(reply.find("\r\nRetry-After: 1\r\n"), std::string::npos) << reply;
}

// A server error names no file or path of the server; the log keeps the reason.
TEST(ServerLimits, ServerErrorsKeepTheirReasonToTheLog) {
  const fixtures::TempFolder folder;
  const std::filesystem::path updates = folder.Path() / "secret-update-folder";
  std::filesystem::create_directory(updates);
  const RequestHandler handler(Rewriter(), UpdateSite(updates, "0.01"));
  // The folder turns into a file after the start: listing it fails.
  std::filesystem::remove(updates);
  std::ofstream(updates) << "x";
  LogLines log;
  ServerThread server(handler, ServerLimits{}, log.Sink());
  const auto result = httplib::Client("127.0.0.1", server.Port()).Get("/drelmont/update.htm");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 500);
  EXPECT_EQ(result->body.find("secret"), std::string::npos) << result->body;
  for (const auto& [name, value] : result->headers) {
    EXPECT_EQ(value.find("secret"), std::string::npos) << name << ": " << value;
  }
  const auto lines = log.Lines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("status=500"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("secret-update-folder"), std::string::npos) << lines[0];
}

struct HeadCase {
  const char* name;
  std::string received;
  HeadVerdict verdict;
};

// Each limit is reached exactly, then passed by one.
TEST(CheckHead, AllowsEachLimitAndRefusesOneMore) {
  const ServerLimits limits = TightLimits();  // 4096 bytes, lines of 1024, 16 headers
  const std::string line = "GET / HTTP/1.1\r\n";
  const auto headerOf = [](std::size_t length) {  // a header line of `length` bytes before LF
    return "X: " + std::string(length - 4, 'v') + "\r\n";
  };
  const std::string fullHead = line + headerOf(1024) + headerOf(1024) + headerOf(1024) +
                               headerOf(4096 - 3 * 1025 - line.size() - 2 - 1) + "\r\n";
  const HeadCase cases[] = {
      {"nothing yet", "", HeadVerdict::kIncomplete},
      {"no blank line yet", line + "Host: x\r\n", HeadVerdict::kIncomplete},
      {"request line only", line + "\r\n", HeadVerdict::kComplete},
      {"16 headers", line + Headers(16, 1) + "\r\n", HeadVerdict::kComplete},
      {"17 headers", line + Headers(17, 1), HeadVerdict::kTooManyHeaders},
      {"a line of the limit", line + headerOf(1024) + "\r\n", HeadVerdict::kComplete},
      {"a line over the limit", line + headerOf(1025), HeadVerdict::kLineTooLong},
      {"an unended line over the limit", line + std::string(1025, 'v'), HeadVerdict::kLineTooLong},
      {"a head of the limit", fullHead, HeadVerdict::kComplete},
      {"a head over the limit", fullHead.substr(0, fullHead.size() - 2) + "X: 1\r\n",
       HeadVerdict::kTooLarge},
  };
  ASSERT_EQ(fullHead.size(), limits.maxHeadBytes);
  for (const auto& [name, received, verdict] : cases) {
    const HeadCheck check = CheckHead(received, limits);
    EXPECT_EQ(check.verdict, verdict) << name;
    if (verdict == HeadVerdict::kComplete) {
      EXPECT_EQ(check.headBytes, received.size()) << name;
    }
  }
}

struct RecordCase {
  RequestRecord record;
  const char* line;
};

TEST(RequestLog, FormatsOneLogfmtLineThatNoClientCanBreak) {
  const RecordCase cases[] = {
      {{"POST", "/drelmont.php", 200, 1234, 5ms, ""},
       "method=POST path=/drelmont.php status=200 bytes=1234 ms=5"},
      {{"", "", 408, 0, 600ms, ""}, "method=\"\" path=\"\" status=408 bytes=0 ms=600"},
      {{"GET", "/a b\r\nmethod=FAKE", 404, 9, 0ms, ""},
       "method=GET path=\"/a b\\x0d\\x0amethod=FAKE\" status=404 bytes=9 ms=0"},
      {{"GET", "/\"q\"\\", 404, 9, 0ms, ""},
       "method=GET path=\"/\\\"q\\\"\\\\\" status=404 bytes=9 ms=0"},
      {{"GET", "/\xb1\xea", 404, 9, 0ms, "a: b"},
       "method=GET path=\"/\\xb1\\xea\" status=404 bytes=9 ms=0 error=\"a: b\""},
  };
  for (const auto& [record, line] : cases) EXPECT_EQ(FormatRequestRecord(record), line);
}

TEST(RequestLog, TakesMethodAndPathFromARequestLine) {
  const RequestRecord full = RecordOfRequestLine("GET /drelmont/update.htm?x=1 HTTP/1.1");
  EXPECT_EQ(full.method, "GET");
  EXPECT_EQ(full.path, "/drelmont/update.htm");
  const RequestRecord cut = RecordOfRequestLine("POST /drel");
  EXPECT_EQ(cut.method, "POST");
  EXPECT_EQ(cut.path, "/drel");
  EXPECT_EQ(RecordOfRequestLine("").path, "");
}

}  // namespace
}  // namespace service
