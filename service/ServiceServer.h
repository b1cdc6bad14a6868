#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "service/HeadGate.h"
#include "service/RequestHandler.h"
#include "service/RequestLog.h"

namespace service {

class HttpServer;

// Serves a RequestHandler over HTTP within ServerLimits: a request head is awaited on one
// thread for all connections, and only a complete head takes one of the limited worker
// threads. Refusals: 408 for a head or body too slow, 414 and 431 for a head too large,
// 413 for a body over maxBody (announced or received, the rest is not read), 503 when the
// queue is full. A 5xx reply says only "internal error"; its reason goes to the log. Each
// connection carries one request. One line per answered request goes to the log sink.
// Destroy it only after Run() has returned, or when Run() was never called.
class ServiceServer {
 public:
  ServiceServer(const RequestHandler& handler, const ServerLimits& limits,
                LogSink log = StandardErrorLog());
  // The default limits with this body limit.
  ServiceServer(const RequestHandler& handler, std::size_t maxBody);
  ~ServiceServer();
  ServiceServer(const ServiceServer&) = delete;
  ServiceServer& operator=(const ServiceServer&) = delete;

  // Binds the listening socket; port 0 picks a free port. Returns the port
  // bound. Throws std::runtime_error when the address cannot be bound.
  int Bind(const std::string& address, int port);

  // Serves until Stop(), then returns once the requests in flight have been
  // answered. Call once, after Bind.
  void Run();

  // Makes Run() return. Safe from any thread, also before Run() has started.
  void Stop();

 private:
  void Route();
  void Guard();

  const RequestHandler& handler_;
  const std::size_t maxBody_;
  std::unique_ptr<HttpServer> http_;
  std::atomic<bool> stopRequested_ = false;
  std::atomic<bool> runEntered_ = false;
  std::atomic<bool> runFinished_ = false;
};

}  // namespace service
