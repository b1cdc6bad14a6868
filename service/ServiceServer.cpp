#include "service/ServiceServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace service {
namespace {

// The socket of one request once its head is complete: the bytes the gate read first, then the
// socket itself, every read within the body's deadline, every read and write within the silence
// allowed.
class GatedStream final : public httplib::Stream {
 public:
  GatedStream(int fd, std::string received, const ServerLimits& limits)
      : fd_(fd),
        buffer_(std::move(received)),
        deadline_(Clock::now() + limits.bodyTimeout),
        silence_(limits.readTimeout) {}

  bool TimedOut() const { return timedOut_; }

  bool is_readable() const override { return position_ < buffer_.size() || WaitReadable(); }

  bool is_writable() const override {
    pollfd polled{fd_, POLLOUT, 0};
    return poll(&polled, 1, static_cast<int>(silence_.count())) > 0;
  }

  ssize_t read(char* data, std::size_t size) override {
    if (position_ == buffer_.size()) {
      const ssize_t got = Refill();
      if (got <= 0) return got;
    }
    const std::size_t taken = std::min(size, buffer_.size() - position_);
    std::memcpy(data, buffer_.data() + position_, taken);
    position_ += taken;
    return static_cast<ssize_t>(taken);
  }

  ssize_t write(const char* data, std::size_t size) override {
    if (!is_writable()) return -1;
    return send(fd_, data, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(getsockname, ip, port);
  }
  int socket() const override { return fd_; }

 private:
  bool WaitReadable() const {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() > 0) {
      pollfd polled{fd_, POLLIN, 0};
      if (poll(&polled, 1, static_cast<int>(std::min(left, silence_).count())) > 0) {
        return true;
      }
    }
    timedOut_ = Clock::now() >= deadline_;
    return false;
  }

  ssize_t Refill() {
    if (!WaitReadable()) return -1;
    buffer_.resize(4096);
    const ssize_t got = recv(fd_, buffer_.data(), buffer_.size(), 0);
    buffer_.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    position_ = 0;
    return got;
  }

  void Address(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    std::array<char, INET6_ADDRSTRLEN> text{};
    ip.clear();
    port = 0;
    if (query(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return;
    if (address.ss_family == AF_INET) {
      const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
      inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size());
      port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
      const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
      inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size());
      port = ntohs(v6.sin6_port);
    }
    ip = text.data();
  }

  const int fd_;
  std::string buffer_;
  std::size_t position_ = 0;
  const Clock::time_point deadline_;
  const std::chrono::milliseconds silence_;
  mutable bool timedOut_ = false;
};

// The request a worker thread is serving, for the handlers and the log.
struct Exchange {
  Clock::time_point arrived;
  const GatedStream* stream = nullptr;
  std::string error;  // the reason of a 5xx reply
};

thread_local Exchange* tExchange = nullptr;

}  // namespace

// The library as Debian builds it listens with a compiled-in backlog of 5: a
// burst of connections overflows it, and each SYN the kernel drops costs the
// client a one-second retransmission. The backlog is widened after binding.
// Accepted connections go to the gate instead of the library's own thread pool.
class HttpServer : public httplib::Server {
 public:
  HttpServer(const ServerLimits& limits, LogSink log) : limits_(limits), log_(std::move(log)) {
    // Created as listening starts, so that a program can block its signals in every thread
    // before, and gone once it ends.
    new_task_queue = [this] { return new GateQueue(*this); };
    set_logger([this](const httplib::Request& request, const httplib::Response& response) {
      Log(request, response);
    });
  }

  void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

 private:
  // Runs the library's accept step inline, which hands the connection to the gate.
  class GateQueue : public httplib::TaskQueue {
   public:
    explicit GateQueue(HttpServer& server)
        : pool_(server.limits_.threads, server.limits_.queue),
          gate_(
              server.limits_, pool_,
              [&server](int fd, std::string received, Clock::time_point arrived) {
                server.Serve(fd, std::move(received), arrived);
              },
              [&server](int status, std::string_view requestLine, Clock::time_point arrived) {
                RequestRecord record = RecordOfRequestLine(requestLine);
                record.status = status;
                server.LogDone(record, arrived);
              }) {
      server.gate_ = &gate_;
    }
    void enqueue(std::function<void()> job) override { job(); }
    void shutdown() override {
      gate_.Shutdown();
      pool_.Shutdown();
    }

   private:
    WorkerPool pool_;
    HeadGate gate_;
  };

  bool process_and_close_socket(int fd) override {
    gate_->Admit(fd);
    return true;
  }

  void Serve(int fd, std::string received, Clock::time_point arrived) {
    GatedStream stream(fd, std::move(received), limits_);
    Exchange exchange{arrived, &stream, {}};
    tExchange = &exchange;
    bool closed = false;
    process_request(stream, true, closed, nullptr);
    tExchange = nullptr;
    gate_->Linger(fd);
  }

  void Log(const httplib::Request& request, const httplib::Response& response) const {
    const std::string requestLine = request.method + " " + request.target;
    RequestRecord record = RecordOfRequestLine(requestLine);
    record.status = response.status;
    record.bytes = response.body.empty() ? response.content_length_ : response.body.size();
    if (tExchange == nullptr) return;
    record.error = tExchange->error;
    LogDone(record, tExchange->arrived);
  }

  void LogDone(RequestRecord record, Clock::time_point arrived) const {
    record.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - arrived);
    log_(FormatRequestRecord(record));
  }

  const ServerLimits limits_;
  const LogSink log_;
  HeadGate* gate_ = nullptr;  // the current GateQueue's, while listening
};

namespace {

HttpRequest Describe(const httplib::Request& request) {
  HttpRequest described;
  described.method = request.method;
  described.path = request.path;
  described.contentType = request.get_header_value("Content-Type");
  return described;
}

// Stops reading as soon as the body passes the limit: the connection carries no
// further request, so what is left unread is never taken for one. Returns false
// when the body could not be read whole, too large or not.
bool ReadBody(const httplib::ContentReader& reader, std::size_t maxBody, HttpRequest& request) {
  return reader([&](const char* data, std::size_t length) {
    if (request.body.size() + length > maxBody) {
      request.bodyTooLarge = true;
      std::string{}.swap(request.body);
      return false;
    }
    request.body.append(data, length);
    return true;
  });
}

// The body a request announces, when it announces too much; 400 for a length that is no number
// or given twice.
std::optional<HttpReply> RefuseAnnouncedBody(const httplib::Request& request, std::size_t maxBody) {
  const std::size_t announced = request.get_header_value_count("Content-Length");
  if (announced == 0) return std::nullopt;
  const std::string text = request.get_header_value("Content-Length");
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (announced > 1 || text.empty() || error != std::errc{} || end != text.data() + text.size()) {
    return ErrorReply(400, "bad Content-Length");
  }
  if (length > maxBody) return ErrorReply(413, "request body too large");
  return std::nullopt;
}

// A server error says nothing of its cause to the client: the cause goes to the log.
HttpReply WithoutDetails(HttpReply reply) {
  if (reply.status < 500) return reply;
  if (tExchange != nullptr) tExchange->error = reply.body;
  return ErrorReply(reply.status, "internal error");
}

void SendText(HttpReply reply, httplib::Response& response) {
  response.status = reply.status;
  response.body = std::move(reply.body);
  response.set_header("Content-Type", reply.contentType);
  if (!reply.allow.empty()) response.set_header("Allow", reply.allow);
}

// Streams the file in pieces, so that a large package is never held whole.
// The file is opened here: a package removed since the handler saw it is a
// 404, and one replaced meanwhile is sent whole, old or new.
void SendFile(const HttpReply& reply, httplib::Response& response) {
  auto in = std::make_shared<std::ifstream>(reply.file, std::ios::binary | std::ios::ate);
  if (!*in) {
    SendText(ErrorReply(404, "no such package"), response);
    return;
  }
  response.status = reply.status;
  response.set_content_provider(
      static_cast<std::size_t>(in->tellg()), reply.contentType,
      [in](std::size_t offset, std::size_t remaining, httplib::DataSink& sink) {
        std::array<char, 64 * 1024> buffer;
        in->seekg(static_cast<std::streamoff>(offset));
        in->read(buffer.data(), static_cast<std::streamsize>(std::min(remaining, buffer.size())));
        const auto got = static_cast<std::size_t>(in->gcount());
        return got > 0 && sink.write(buffer.data(), got);
      });
}

void Send(HttpReply reply, httplib::Response& response) {
  if (reply.file.empty()) {
    SendText(WithoutDetails(std::move(reply)), response);
  } else {
    SendFile(reply, response);
  }
}

}  // namespace

ServiceServer::ServiceServer(const RequestHandler& handler, std::size_t maxBody)
    : ServiceServer(handler, ServerLimits{.maxBody = maxBody}) {}

ServiceServer::ServiceServer(const RequestHandler& handler, const ServerLimits& limits, LogSink log)
    : handler_(handler),
      maxBody_(limits.maxBody),
      http_(std::make_unique<HttpServer>(limits, std::move(log))) {
  // SO_REUSEADDR alone, for a quick restart. The library's default adds
  // SO_REUSEPORT, which lets a second instance share a port without a word.
  http_->set_socket_options([](int socket) {
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  // A reply leaves as head then body; with Nagle's algorithm the body would wait for the
  // client's delayed acknowledgement of the head.
  http_->set_tcp_nodelay(true);
  http_->set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.readTimeout));
  Route();
  Guard();
}

ServiceServer::~ServiceServer() = default;

// Every method and path reaches the handler, which owns the 404 and 405 answers.
void ServiceServer::Route() {
  const auto withoutBody = [this](const httplib::Request& request, httplib::Response& response) {
    Send(handler_.Handle(Describe(request)), response);
  };
  const auto withBody = [this](const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& reader) {
    HttpRequest described = Describe(request);
    if (!ReadBody(reader, maxBody_, described) && !described.bodyTooLarge) {
      const bool late = tExchange != nullptr && tExchange->stream->TimedOut();
      Send(late ? ErrorReply(408, "the request body did not arrive in time")
                : ErrorReply(400, "the request body could not be read"),
           response);
      return;
    }
    Send(handler_.Handle(described), response);
  };
  const std::string any = ".*";
  http_->Get(any, withoutBody);
  http_->Options(any, withoutBody);
  http_->Post(any, withBody);
  http_->Put(any, withBody);
  http_->Patch(any, withBody);
  http_->Delete(any, withBody);
  // The library's own refusals (bad request line, URI too long) come without a body.
  http_->set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) {
      Send(ErrorReply(response.status, "request refused"), response);
    }
  });
}

// Refusals before the body is read, and no exception text in a reply.
void ServiceServer::Guard() {
  http_->set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        const auto refusal = RefuseAnnouncedBody(request, maxBody_);
        if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
        Send(*refusal, response);
        return httplib::Server::HandlerResponse::Handled;
      });
  // A client that waits for leave to send hears the refusal instead.
  http_->set_expect_100_continue_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        const auto refusal = RefuseAnnouncedBody(request, maxBody_);
        if (!refusal) return 100;
        Send(*refusal, response);
        return response.status;
      });
  http_->set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr thrown) {
        std::string reason = "unknown exception";
        try {
          std::rethrow_exception(thrown);
        } catch (const std::exception& error) {
          reason = error.what();
        } catch (...) {
        }
        Send(ErrorReply(500, reason), response);
      });
}

int ServiceServer::Bind(const std::string& address, int port) {
  const int bound = port == 0 ? http_->bind_to_any_port(address)
                              : (http_->bind_to_port(address, port) ? port : -1);
  if (bound < 0) {
    throw std::runtime_error("cannot listen on " + address + " port " + std::to_string(port));
  }
  http_->WidenBacklog();
  return bound;
}

// Run and Stop meet through two flags so that a Stop() that comes before the
// library has started listening is not lost: either Run sees stopRequested_,
// or Stop sees runEntered_ and waits until the library is running.
void ServiceServer::Run() {
  runEntered_ = true;
  if (!stopRequested_) http_->listen_after_bind();
  runFinished_ = true;
}

void ServiceServer::Stop() {
  stopRequested_ = true;
  while (runEntered_ && !runFinished_) {
    if (http_->is_running()) {
      http_->stop();
      return;
    }
    std::this_thread::yield();
  }
}

}  // namespace service
