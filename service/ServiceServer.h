#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "service/RequestHandler.h"

namespace service {

class HttpServer;

// Serves a RequestHandler over HTTP on a pool of threads. Destroy it only
// after Run() has returned, or when Run() was never called.
class ServiceServer {
 public:
  // Bodies longer than maxBody bytes are read and dropped, and get 413.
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

  const RequestHandler& handler_;
  const std::size_t maxBody_;
  std::unique_ptr<HttpServer> http_;
  std::atomic<bool> stopRequested_ = false;
  std::atomic<bool> runEntered_ = false;
  std::atomic<bool> runFinished_ = false;
};

}  // namespace service
