#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <thread>

#include "service/ServiceServer.h"

namespace service::fixtures {

// A ServiceServer on a free loopback port, serving on a thread of its own until destroyed.
class ServerThread {
 public:
  // The log lines are dropped.
  ServerThread(const RequestHandler& handler, std::size_t maxBody)
      : ServerThread(handler, ServerLimits{.maxBody = maxBody}, [](const std::string&) {}) {}
  ServerThread(const RequestHandler& handler, const ServerLimits& limits, LogSink log)
      : server_(handler, limits, std::move(log)) {
    port_ = server_.Bind("127.0.0.1", 0);
    runner_ = std::thread([this] { server_.Run(); });
  }
  ~ServerThread() {
    server_.Stop();
    runner_.join();
  }
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  int Port() const { return port_; }
  // Closes the listener; the requests in flight are still answered.
  void Stop() { server_.Stop(); }

 private:
  ServiceServer server_;
  int port_ = 0;
  std::thread runner_;
};

}  // namespace service::fixtures
