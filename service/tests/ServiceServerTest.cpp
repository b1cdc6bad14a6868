/*
 * Tests an HTTP service at two levels: a ServiceServer on a thread of the test process, and the
 * built program as a child process. Tests of the first kind get a fresh server on a free port and
 * talk to it through httplib, or through a raw Connection where the moment of sending matters or
 * the socket is examined. The child names its port in its first line on standard error and logs to
 * the same pipe, so a test reads that line, sends its requests, signals the child and only then
 * reads the rest.
 */
#include "service/ServiceServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "service/Gbk.h"
#include "service/tests/ClientForm.h"
#include "service/tests/Connection.h"
#include "service/tests/ServerThread.h"
#include "service/tests/TestRewriter.h"

namespace service {
namespace {

using fixtures::Connection;
using fixtures::Rewriter;
using fixtures::ServerThread;

// 65536 bytes. The tests at this limit send bodies of 65536, 65537 and 196608 bytes.
constexpr std::size_t kMaxBody = 64 * 1024;

// The order of the members matters: the server's thread uses the handler, so the handler is built
// first and destroyed last, after ~ServerThread has joined the thread.
class RunningServer : public ::testing::Test {
 protected:
  // Makes a new client on each call, so threads that call it share no connection.
  httplib::Client Client() const { return httplib::Client("127.0.0.1", port_); }

  RequestHandler handler_{Rewriter()};
  ServerThread server_{handler_, kMaxBody};
  const int port_ = server_.Port();
};

// The numbers c * 4 + r run from 0 to 31 without repeats (client 3, request 2 sends 14), so an
// answer that reached the wrong request shows a wrong number.
TEST_F(RunningServer, AnswersConcurrentPostsEachWithItsOwnText) {
  constexpr int kClients = 8;
  constexpr int kRequestsEach = 4;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([this, c] {
      httplib::Client client = Client();
      for (int r = 0; r < kRequestsEach; ++r) {
        const std::string number = std::to_string(c * kRequestsEach + r);
        const auto result = client.Post("/drelmont.php", client::Body("第" + number + "號 標題"),
                                        std::string(client::kFormType));
        // A failed ASSERT returns from the lambda only: this client stops, the others go on, and
        // the join below is still reached.
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain; charset=GBK");
        EXPECT_EQ(result->body, EncodeGbk("第" + number + "号标题"));
      }
    });
  }
  // The threads use the fixture through `this`, and destroying a joinable std::thread ends the
  // process, so all are joined before the test returns.
  for (auto& client : clients) client.join();
}

// A body over the limit is refused without being read; the connection closes, and the client's
// next request, on a new one, is answered.
TEST_F(RunningServer, RefusesOversizedBodiesAndAnswersTheNextRequest) {
  httplib::Client client = Client();
  // With keep-alive the client would use the same connection again if it could, so the second
  // request also shows that it notices the close and reconnects.
  client.set_keep_alive(true);
  for (const std::size_t size : {kMaxBody + 1, 3 * kMaxBody}) {
    const auto oversized =
        client.Post("/drelmont.php", std::string(size, 'a'), std::string(client::kFormType));
    ASSERT_TRUE(oversized) << size;
    EXPECT_EQ(oversized->status, 413) << size;
    const auto next =
        client.Post("/drelmont.php", client::Body("標題"), std::string(client::kFormType));
    ASSERT_TRUE(next) << size;
    EXPECT_EQ(next->status, 200) << size;
    EXPECT_EQ(next->body, EncodeGbk("标题")) << size;
  }
}

// "text=" takes 5 of the 65536 bytes, which leaves 65531 letters. Each letter is one byte in GBK
// too, so the answer has that same size.
TEST_F(RunningServer, AcceptsABodyOfExactlyTheLimit) {
  const std::string body = "text=" + std::string(kMaxBody - 5, 'a');
  const auto result = Client().Post("/drelmont.php", body, std::string(client::kFormType));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body.size(), kMaxBody - 5);
}

TEST_F(RunningServer, AnswersPagesAndRefusalsOverHttp) {
  httplib::Client client = Client();
  const auto help = client.Get("/drelmont/index.htm");
  ASSERT_TRUE(help);
  EXPECT_EQ(help->status, 200);
  EXPECT_EQ(help->get_header_value("Content-Type"), "text/html; charset=GBK");

  const auto wrongMethod = client.Delete("/drelmont.php");
  ASSERT_TRUE(wrongMethod);
  EXPECT_EQ(wrongMethod->status, 405);
  // HTTP requires a 405 answer to list the methods that the path does accept.
  EXPECT_EQ(wrongMethod->get_header_value("Allow"), "POST");

  const auto unknown = client.Get("/drelmont/nothing.htm");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_FALSE(unknown->body.empty());

  // G is not a hexadecimal digit, so %G0 is no valid escape; the request is refused instead of the
  // text being taken literally.
  const auto malformed = client.Post("/drelmont.php", "text=%G0", std::string(client::kFormType));
  ASSERT_TRUE(malformed);
  EXPECT_EQ(malformed->status, 400);
}

// Starts a form POST to the rewriting path: the request line and head up to the given lines.
void SendFormPost(const Connection& connection, const std::string& rest) {
  // The head is left open: `rest`, or a later Send, must add Content-Length and the blank line
  // that ends the head.
  connection.Send(
      "POST /drelmont.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n" +
      rest);
}

// Expect: 100-continue splits the request in two: the server answers the head with an interim
// reply, and the test holds the body back until it has called Stop.
TEST_F(RunningServer, StopClosesTheListenerButFinishesTheRequestInFlight) {
  const std::string body = client::Body("標題正文");
  Connection connection(port_);
  ASSERT_TRUE(connection.Connected());
  SendFormPost(connection, "Expect: 100-continue\r\nConnection: close\r\n");
  connection.Send("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  // The interim answer proves that a worker holds the request.
  ASSERT_EQ(connection.ReadUntil("\r\n\r\n").rfind("HTTP/1.1 100", 0), 0u);

  // Stop comes between head and body. Had the body gone out first, the request might already be
  // finished and the test would show nothing about requests in flight.
  server_.Stop();
  EXPECT_FALSE(Connection(port_).Connected());

  connection.Send(body);
  // The empty mark reads to the end of the stream, which comes because the request asked for
  // Connection: close.
  const std::string answer = connection.ReadUntil("");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\n" + EncodeGbk("标题正文"))) << answer;
}

// The server's end of the loopback connection whose client end has clientPort, found among this
// process's descriptors; -1 when there is none.
int ServerSocketFor(int serverPort, int clientPort) {
  // The server runs in this process, so both ends of the connection are listed here. Both ports
  // are compared because the client's end has the same two, swapped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t size = sizeof local;
    // Fails for descriptors that are not sockets, such as the one the directory iterator itself
    // holds; those are skipped.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) continue;
    // getsockname has overwritten size with the length it stored, so it is set again for the next
    // call.
    size = sizeof peer;
    // Fails for the listening socket, which has the server's port but no peer.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;
    if (local.sin_family == AF_INET && ntohs(local.sin_port) == serverPort &&
        ntohs(peer.sin_port) == clientPort) {
      return fd;
    }
  }
  return -1;
}

// A reply leaves in two writes, head then body. Were Nagle's algorithm on, the body would wait
// for the client's delayed acknowledgement of the head: 40 ms on Linux, 200 ms on Windows.
TEST_F(RunningServer, SendsRepliesWithoutWaitingForTheClientsAcknowledgement) {
  const std::string body = client::Body("標題");
  Connection connection(port_);
  ASSERT_TRUE(connection.Connected());
  // No Connection: close here: the server's socket must stay open after the reply so that its
  // option can be read below.
  SendFormPost(connection, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  const std::string answer = connection.ReadUntil(EncodeGbk("标题"));
  ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;

  // Reading the option from the socket, instead of timing the reply, keeps the result independent
  // of the machine's load.
  const int served = ServerSocketFor(port_, connection.LocalPort());
  ASSERT_GE(served, 0);
  int noDelay = 0;
  socklen_t size = sizeof noDelay;
  ASSERT_EQ(getsockopt(served, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
  EXPECT_NE(noDelay, 0);
}

// Returning at all is the pass: if Run forgot an earlier Stop, it would serve on and the test
// would hang. ServerThread relies on this, since its destructor may call Stop before its thread
// has reached Run.
TEST(ServiceServer, StopBeforeRunMakesRunReturnAtOnce) {
  const RequestHandler handler(Rewriter());
  ServiceServer server(handler, kMaxBody);
  server.Bind("127.0.0.1", 0);
  server.Stop();
  server.Run();
}

// Bind alone takes the port, without Run, so the second server meets a port in use.
TEST(ServiceServer, RefusesAnAddressItCannotBind) {
  const RequestHandler handler(Rewriter());
  ServiceServer first(handler, kMaxBody);
  const int port = first.Bind("127.0.0.1", 0);
  ServiceServer second(handler, kMaxBody);
  EXPECT_THROW(second.Bind("127.0.0.1", port), std::runtime_error);
}

// The real program as a child process, its standard error on a pipe.
class ServiceProcess {
 public:
  // Takes the arguments without the program's name, which is put in front. Throws when the pipe or
  // the child cannot be made.
  explicit ServiceProcess(std::vector<std::string> args) {
    int pipeEnds[2];
    // Close-on-exec keeps both pipe ends out of the child. The copy that dup2 makes on descriptor
    // 2 does not carry the flag, so standard error is the child's only hold on the pipe.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    stderr_ = pipeEnds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    args.insert(args.begin(), TALVOREN_SERVICE_PROGRAM);
    // argv points into the strings of args, so args must not change from here until the spawn; the
    // null pointer marks the end of the list.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // posix_spawn returns the error number itself, with 0 for success.
    const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // As long as this process held a write end, reading the pipe would never come to an end, even
    // after the child had exited.
    close(pipeEnds[1]);
    if (failed != 0) throw std::runtime_error("cannot start " + args.front());
  }

  // pid_ is above 0 only while the child has not been waited for, as when a failed ASSERT leaves a
  // test early. waitpid then clears away the killed child.
  ~ServiceProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(stderr_);
  }

  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Reads standard error up to the next line break, or to its end.
  std::string ReadErrorLine() const {
    std::string line;
    // Reads byte by byte so that nothing after the line break is taken from the pipe;
    // ReadRestOfError needs it.
    char c;
    while (read(stderr_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }

  // Blocks until the child's end of the pipe is closed, so call it once the child has exited or
  // been told to. What the child wrote stays readable after its exit.
  std::string ReadRestOfError() const {
    std::string rest;
    char buffer[256];
    for (ssize_t got; (got = read(stderr_, buffer, sizeof buffer)) > 0;) rest.append(buffer, got);
    return rest;
  }

  // Sends `signal` and gives the exit status, or nothing when it did not exit normally.
  std::optional<int> StopWith(int signal) {
    kill(pid_, signal);
    return Wait();
  }

  pid_t Pid() const { return pid_; }

  // Blocks until the child exits; call it once, as it clears pid_, which also keeps the destructor
  // from signalling a process number that may have been reused. A child killed by a signal gives
  // nullopt, which equals no expected status.
  std::optional<int> Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::nullopt;
  }

 private:
  pid_t pid_ = 0;
  int stderr_ = -1;
};

// The parameter is the number of the signal that ends the program.
class ServiceProgram : public ::testing::TestWithParam<int> {};

TEST_P(ServiceProgram, ServesAndExitsCleanlyOnSignal) {
  ServiceProcess service({"--port", "0", "--max-body", "100"});
  const std::string startLine = service.ReadErrorLine();
  const std::string prefix = "talvoren-service: listening on http://127.0.0.1:";
  ASSERT_EQ(startLine.rfind(prefix, 0), 0u) << startLine;
  const int port = std::stoi(startLine.substr(prefix.size()));

  httplib::Client client("127.0.0.1", port);
  const auto rewritten =
      client.Post("/drelmont.php", client::Body("標題"), std::string(client::kFormType));
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(rewritten->body, EncodeGbk("标题"));
  const auto oversized = client.Post("/drelmont.php", client::Body(std::string(40, 'a')),
                                     std::string(client::kFormType));
  ASSERT_TRUE(oversized);
  EXPECT_EQ(oversized->status, 413);

  // Status 0 means that the program caught the signal and returned by itself. Its exit is awaited
  // here, so the log read next is complete.
  EXPECT_EQ(service.StopWith(GetParam()), 0);
  // One line per request; each is written once its reply is out, so in either order.
  const std::string log = service.ReadRestOfError();
  // regex_match must cover the whole text, so exactly two lines pass, with nothing before, between
  // or after them.
  const std::regex lines(
      "(method=POST path=/drelmont.php status=(200|413) bytes=[0-9]+ ms=[0-9]+\n){2}");
  EXPECT_TRUE(std::regex_match(log, lines)) << log;
  // Two characters of two bytes each in GBK make 4; the blank after it rules out 40 or 41.
  EXPECT_NE(log.find("status=200 bytes=4 "), std::string::npos) << log;
  EXPECT_NE(log.find("status=413 "), std::string::npos) << log;
}

// Names the cases Term and Int, where the default would be their index, 0 and 1.
INSTANTIATE_TEST_SUITE_P(Signals, ServiceProgram, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Int"; });

// The process may hold the list-signing key: it leaves no core file.
TEST(ServiceProgram, RunsWithoutCoreDumps) {
  ServiceProcess service({"--port", "0"});
  ASSERT_EQ(service.ReadErrorLine().rfind("talvoren-service: listening", 0), 0u);
  std::ifstream limits("/proc/" + std::to_string(service.Pid()) + "/limits");
  std::string line;
  // Stops with the wanted line in `line`. If there is none, what remains there fails the match
  // below.
  while (std::getline(limits, line) && !line.starts_with("Max core file size")) {
  }
  // The two zeros are the soft and the hard limit; with the hard one at 0, an unprivileged process
  // cannot raise the soft one again.
  EXPECT_TRUE(std::regex_match(line, std::regex("Max core file size +0 +0 +bytes *"))) << line;
}

// No signal is sent: the program must end by itself, with status 2, after explaining the mistake
// on standard error.
TEST(ServiceProgram, ExplainsABadCommandLine) {
  ServiceProcess service({"--port", "http"});
  EXPECT_NE(service.ReadErrorLine().find("--port needs a number"), std::string::npos);
  EXPECT_EQ(service.Wait(), 2);
}

}  // namespace
}  // namespace service
