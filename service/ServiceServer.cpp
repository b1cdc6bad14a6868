#include "service/ServiceServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace service {

// The library as Debian builds it listens with a compiled-in backlog of 5: a
// burst of connections overflows it, and each SYN the kernel drops costs the
// client a one-second retransmission. The backlog is widened after binding.
class HttpServer : public httplib::Server {
 public:
  void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

namespace {

HttpRequest Describe(const httplib::Request& request) {
  HttpRequest described;
  described.method = request.method;
  described.path = request.path;
  described.contentType = request.get_header_value("Content-Type");
  return described;
}

// Reads the whole body even past the limit: the library cannot drop a
// connection from a handler, and bytes left unread would be taken for the
// next request on it. Returns false when the body could not be read.
bool ReadBody(const httplib::ContentReader& reader, std::size_t maxBody, HttpRequest& request) {
  return reader([&](const char* data, std::size_t length) {
    if (request.bodyTooLarge) return true;
    if (request.body.size() + length > maxBody) {
      request.bodyTooLarge = true;
      std::string{}.swap(request.body);
    } else {
      request.body.append(data, length);
    }
    return true;
  });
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
    SendText(std::move(reply), response);
  } else {
    SendFile(reply, response);
  }
}

}  // namespace

ServiceServer::ServiceServer(const RequestHandler& handler, std::size_t maxBody)
    : handler_(handler), maxBody_(maxBody), http_(std::make_unique<HttpServer>()) {
  // SO_REUSEADDR alone, for a quick restart. The library's default adds
  // SO_REUSEPORT, which lets a second instance share a port without a word.
  http_->set_socket_options([](int socket) {
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  // A reply leaves as head then body; with Nagle's algorithm the body would wait for the
  // client's delayed acknowledgement of the head.
  http_->set_tcp_nodelay(true);
  Route();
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
    if (!ReadBody(reader, maxBody_, described)) {
      Send(ErrorReply(400, "the request body could not be read"), response);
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
