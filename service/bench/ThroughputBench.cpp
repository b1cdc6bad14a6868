// Throughput of the service for the desktop program's request: POSTs of a
// 100 KB Traditional-Chinese text, percent-encoded as the program sends it,
// from several client threads at once against a server on 127.0.0.1.
//
// By default the benchmark starts the server in this process on a free port;
// --port=N measures a talvoren-service that is already running on that port.
// Every run is bounded: a fixed number of requests per client thread. Read requests_per_s
// only on an otherwise idle machine; cpu_ms_per_request holds under load (with --port it
// counts the clients alone).

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `work` on `threads` threads at once, kRequestsPerClient times on each, and reports the
// requests per second over the wall time and the CPU time of the whole process (server,
// clients, kernel) per request. The CPU figure holds when other programs share the cores: two
// cores kept busy serve 2000 / cpu_ms_per_request requests per second.
void MeasureConcurrent(benchmark::State& state, const std::function<bool()>& work) {
  const int threads = static_cast<int>(state.range(0));
  const double requests = static_cast<double>(threads) * kRequestsPerClient;
  for (auto _ : state) {
    std::atomic<bool> failed = false;
    const double cpuStart = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        for (int i = 0; i < kRequestsPerClient && !failed; ++i) {
          if (!work()) failed = true;
        }
      });
    }
    for (auto& worker : workers) worker.join();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    if (failed) {
      state.SkipWithError("request failed");
      return;
    }
    state.SetIterationTime(wall.count());
    state.counters["requests_per_s"] = requests / wall.count();
    state.counters["cpu_ms_per_request"] = (ProcessCpuSeconds() - cpuStart) * 1000 / requests;
  }
}

// Each client keeps its connection open, as a busy proxy in front of the service would.
void BM_ConcurrentPosts(benchmark::State& state) {
  const std::string& body = RequestBody();
  thread_local std::unique_ptr<httplib::Client> client;
  MeasureConcurrent(state, [&body] {
    if (!client) {
      client = std::make_unique<httplib::Client>("127.0.0.1", g_port);
      client->set_keep_alive(true);
    }
    const auto result = client->Post("/drelmont.php", body, std::string(client::kFormType));
    return result && result->status == 200 && !result->body.empty();
  });
}
BENCHMARK(BM_ConcurrentPosts)
    ->ArgName("clients")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same request without sockets: the rewriting alone. On two threads it shows whether the
// rewriting itself scales, apart from the server.
void BM_HandleWithoutSockets(benchmark::State& state) {
  static const ChineseRewriter rewriter("t2s.json");
  const RequestHandler handler(rewriter);
  const HttpRequest request{"POST", "/drelmont.php", std::string(client::kFormType), RequestBody(),
                            false};
  MeasureConcurrent(state, [&] { return handler.Handle(request).status == 200; });
}
BENCHMARK(BM_HandleWithoutSockets)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
