// Throughput of the service for the desktop program's request: POSTs of a
// 100 KB Traditional-Chinese text, percent-encoded as the program sends it,
// from several client threads at once against a server on 127.0.0.1.
//
// By default the benchmark starts the server in this process on a free port;
// --port=N measures a talvoren-service that is already running on that port.
// Every run is bounded: a fixed number of requests per client thread.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "service/RequestHandler.h"
#include "service/Rewriter.h"
#include "service/ServiceServer.h"
#include "service/tests/ClientForm.h"

namespace {

using namespace service;

constexpr std::size_t kTextBytes = 100 * 1024;
constexpr int kRequestsPerClient = 24;

// Traditional text with phrases, ASCII punctuation and stray blanks, so that
// both the conversion and the tidying have work to do.
std::string HundredKilobyteText() {
  const std::string paragraph =
      "這個軟體會把網頁上的文字, 轉換成簡體中文並且保存下來. 乾燥的天氣裡, "
      "頭髮容易斷裂(尤其是冬天)!  記憶體與滑鼠的價格在後來的幾年間下降了; "
      "你認為呢? Version 2.0 於 2024 年發佈...\n";
  std::string text;
  while (text.size() + paragraph.size() <= kTextBytes) text += paragraph;
  return text;
}

const std::string& RequestBody() {
  static const std::string body = client::Body(HundredKilobyteText());
  return body;
}

// The server under test: one started here, or one already running.
class Target {
 public:
  explicit Target(std::optional<int> externalPort) {
    if (externalPort) {
      port_ = *externalPort;
      return;
    }
    rewriter_ = std::make_unique<ChineseRewriter>("t2s.json");
    handler_ = std::make_unique<RequestHandler>(*rewriter_);
    server_ = std::make_unique<ServiceServer>(*handler_, 8 * 1024 * 1024);
    port_ = server_->Bind("127.0.0.1", 0);
    runner_ = std::thread([this] { server_->Run(); });
  }

  ~Target() {
    if (!server_) return;
    server_->Stop();
    runner_.join();
  }

  int Port() const { return port_; }

 private:
  std::unique_ptr<ChineseRewriter> rewriter_;
  std::unique_ptr<RequestHandler> handler_;
  std::unique_ptr<ServiceServer> server_;
  std::thread runner_;
  int port_ = 0;
};

int g_port = 0;

void BM_ConcurrentPosts(benchmark::State& state) {
  httplib::Client client("127.0.0.1", g_port);
  client.set_keep_alive(true);
  const std::string& body = RequestBody();
  for (auto _ : state) {
    const auto result = client.Post("/drelmont.php", body, std::string(client::kFormType));
    if (!result || result->status != 200) {
      state.SkipWithError("request failed");
      break;
    }
    benchmark::DoNotOptimize(result->body.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_ConcurrentPosts)
    ->ThreadRange(1, 8)
    ->Iterations(kRequestsPerClient)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same request without sockets: the share of the work that is rewriting.
void BM_HandleWithoutSockets(benchmark::State& state) {
  static const ChineseRewriter rewriter("t2s.json");
  const RequestHandler handler(rewriter);
  const HttpRequest request{"POST", "/drelmont.php", std::string(client::kFormType), RequestBody(),
                            false};
  for (auto _ : state) benchmark::DoNotOptimize(handler.Handle(request));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandleWithoutSockets)->Iterations(kRequestsPerClient)->Unit(benchmark::kMillisecond);

// Takes --port=N out of the arguments that Google Benchmark left over.
std::optional<int> ExternalPort(int argc, char** argv) {
  constexpr std::string_view kOption = "--port=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with(kOption)) {
      throw std::invalid_argument("unknown argument " + std::string(arg));
    }
    int port = 0;
    const auto value = arg.substr(kOption.size());
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
    if (error != std::errc{} || end != value.data() + value.size()) {
      throw std::invalid_argument("bad port in " + std::string(arg));
    }
    return port;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  try {
    const Target target(ExternalPort(argc, argv));
    g_port = target.Port();
    benchmark::AddCustomContext("text_bytes", std::to_string(HundredKilobyteText().size()));
    benchmark::AddCustomContext("body_bytes", std::to_string(RequestBody().size()));
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "service_throughput_bench: %s\n", error.what());
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
