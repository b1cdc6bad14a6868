// talvoren-service: the reference rewriting service of the Talvoren desktop program, its
// maker's update side, and the maker's commands that sign and pack updates.

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "service/Options.h"
#include "service/PublishCommands.h"
#include "service/RequestHandler.h"
#include "service/Rewriter.h"
#include "service/ServiceServer.h"
#include "service/UpdateSite.h"

namespace {

using namespace service;

// Turns SIGINT and SIGTERM into a call of onStop on a thread of its own,
// instead of interrupting whichever thread the signal happens to hit. Must be
// created before any other thread, so that they all inherit the blocked mask.
class StopSignals {
 public:
  explicit StopSignals(std::function<void()> onStop) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    waiter_ = std::thread([this, onStop = std::move(onStop)] {
      int received = 0;
      sigwait(&signals_, &received);
      if (!closing_) onStop();
    });
  }

  // Wakes the waiter when no signal came, so that it can be joined.
  ~StopSignals() {
    closing_ = true;
    pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
  }

  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  sigset_t signals_{};
  std::atomic<bool> closing_ = false;
  std::thread waiter_;
};

// The process may hold the publisher's private key: no core file, under any limit raised later,
// and no other process of the same user may read its memory.
void ForbidCoreDumps() {
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_CORE, &none) != 0 || prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    throw std::runtime_error("cannot turn core dumps off");
  }
}

std::string UrlHost(const std::string& address) {
  return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

int Serve(const ServiceOptions& options) {
  const ChineseRewriter rewriter(options.openccConfig);
  const RequestHandler handler(rewriter, UpdateSite(options.updateDir, options.version));
  ServiceServer server(handler, LimitsOf(options));
  StopSignals stopSignals([&server] { server.Stop(); });
  const int port = server.Bind(options.bindAddress, options.port);
  std::cerr << "talvoren-service: listening on http://" << UrlHost(options.bindAddress) << ':'
            << port << "/" << std::endl;
  server.Run();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view programName = argc > 0 ? argv[0] : "talvoren-service";
  const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  try {
    ForbidCoreDumps();
    if (!args.empty() && IsPublishCommand(args.front())) {
      RunPublishCommand(args, std::cout);
      return 0;
    }
    const CommandLine commandLine = ParseCommandLine(args);
    if (commandLine.showHelp) {
      std::cout << Usage(programName);
      return 0;
    }
    return Serve(commandLine.options);
  } catch (const std::invalid_argument& error) {
    std::cerr << programName << ": " << error.what() << "\n" << Usage(programName);
    return 2;
  } catch (const std::exception& error) {
    std::cerr << programName << ": " << error.what() << "\n";
    return 1;
  }
}
