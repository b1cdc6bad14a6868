#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace service {

using Clock = std::chrono::steady_clock;

// What a request may cost the service before a worker thread takes it, and while one holds it.
struct ServerLimits {
  std::size_t maxBody = 8 * 1024 * 1024;
  std::chrono::milliseconds headTimeout{10'000};  // from the connection to the head's end
  std::chrono::milliseconds bodyTimeout{30'000};  // from the head's end to the body's end
  std::chrono::milliseconds readTimeout{5'000};   // the longest silence in a body or a reply
  std::size_t maxHeadBytes = 16 * 1024;           // request line and headers together
  std::size_t maxLineBytes = 8 * 1024;            // one line of the head
  std::size_t maxHeaders = 64;
  std::size_t threads = 32;   // requests served at once
  std::size_t queue = 64;     // complete heads waiting for a thread
  std::size_t waiting = 512;  // connections whose head is still coming in
};

enum class HeadVerdict { kIncomplete, kComplete, kTooLarge, kTooManyHeaders, kLineTooLong };

struct HeadCheck {
  HeadVerdict verdict = HeadVerdict::kIncomplete;
  std::size_t lines = 0;      // complete lines seen, the request line included
  std::size_t headBytes = 0;  // with kComplete: the head's length, its blank line included
};

// Judges the bytes received so far on a connection: a head ends with an empty CR LF line.
HeadCheck CheckHead(std::string_view received, const ServerLimits& limits);

// The status a refused head is answered with: 414 for a request line too long, 431 for the
// other size refusals.
int RefusalStatus(const HeadCheck& check);

// A fixed number of threads running jobs from a queue of bounded length.
class WorkerPool {
 public:
  WorkerPool(std::size_t threads, std::size_t queue);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job; false, without taking it, when the queue is full or the pool shut down.
  bool TrySubmit(std::function<void()> job);

  // Runs the jobs queued already, then joins the threads. Idempotent.
  void Shutdown();

 private:
  void Work();

  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool shuttingDown_ = false;
  std::vector<std::thread> threads_;
};

// Holds accepted connections on one thread of its own until their request head has come in
// whole, so that a slow or silent client holds no worker thread. A complete head goes to the
// pool with the bytes read so far; a head that is too large, too slow, or finds the pool full
// is answered here with an error status and the connection closed.
class HeadGate {
 public:
  // A complete head: the connection (now the callee's), the bytes read from it, its arrival.
  using Pass = std::function<void(int fd, std::string received, Clock::time_point arrived)>;
  // A refusal made here: the status, the request line (possibly cut or empty), the arrival.
  using Refused =
      std::function<void(int status, std::string_view requestLine, Clock::time_point arrived)>;

  HeadGate(const ServerLimits& limits, WorkerPool& pool, Pass pass, Refused refused);
  ~HeadGate();
  HeadGate(const HeadGate&) = delete;
  HeadGate& operator=(const HeadGate&) = delete;

  // Takes a freshly accepted connection. Safe from any thread.
  void Admit(int fd);

  // Takes a connection whose reply has been sent: sends no more, discards what the client
  // still sends for a short while, so that an unread body does not reset the connection before
  // the client has read the reply, then closes it. Safe from any thread; closes at once after
  // Shutdown.
  void Linger(int fd);

  // Closes every connection held here and stops the thread. Idempotent.
  void Shutdown();

 private:
  struct Held {
    std::string received;
    Clock::time_point arrived;
    Clock::time_point deadline;
    bool lingering = false;
    std::size_t discarded = 0;
  };
  void Run();
  void TakeInbox();
  void Hold(int fd, bool linger);
  void OnReadable(int fd, Held& held);
  void Judge(int fd, Held& held);
  void Refuse(int fd, Held& held, int status);
  void StartLinger(int fd, Held& held);
  void Expire();
  void Close(int fd);
  std::size_t HeadsWaiting() const;
  int MillisecondsToNextDeadline() const;

  const ServerLimits limits_;
  WorkerPool& pool_;
  const Pass pass_;
  const Refused refused_;
  const int epoll_;
  const int wakeup_;
  std::mutex inboxMutex_;
  std::vector<std::pair<int, bool>> inbox_;  // fd, true to linger
  bool stopped_ = false;
  std::unordered_map<int, Held> held_;  // the gate thread's own
  std::thread thread_;
};

}  // namespace service
