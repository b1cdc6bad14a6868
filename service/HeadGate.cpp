/*
 * Collects the request heads of accepted connections on a single epoll thread and passes complete
 * ones to a pool of worker threads with a bounded queue. Admit and Linger put descriptors into an
 * inbox under inboxMutex_ and write to an eventfd; Run then moves them into held_, which that
 * thread alone touches until it is joined. Arriving bytes go through OnReadable to Judge, which
 * hands the connection to the pool or refuses it. A refused connection stays held for a while, its
 * input discarded, like one that came through Linger. The pool must outlive the gate.
 */
#include "service/HeadGate.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "service/RequestHandler.h"

namespace service {
namespace {

// After the reply to a refused request: how long, and how much, the client may still send.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 1024 * 1024;
constexpr std::size_t kShownRequestLine = 200;

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 408: return "Request Timeout";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Bad Request";
  }
}

std::string_view RefusalText(int status) {
  switch (status) {
    case 408: return "the request head did not arrive in time";
    case 414: return "request line too long";
    case 431: return "request head too large";
    case 503: return "the service is busy, try again later";
    default: return "bad request";
  }
}

// The whole reply of a refusal, small enough to fit any socket's send buffer. A busy service
// is asked again after a second.
std::string RefusalReply(int status) {
  const HttpReply reply = ErrorReply(status, RefusalText(status));
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(ReasonPhrase(status)) +
         (status == 503 ? "\r\nRetry-After: 1" : "") + "\r\nContent-Type: " + reply.contentType +
         "\r\nContent-Length: " + std::to_string(reply.body.size()) +
         "\r\nConnection: close\r\n\r\n" + reply.body;
}

// Without a line break the search gives npos, the largest size, so the minimum is 200, and substr
// shortens that to what has arrived.
std::string_view RequestLine(std::string_view received) {
  return received.substr(0, std::min(received.find_first_of("\r\n"), kShownRequestLine));
}

void Watch(int epoll, int fd) {
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = fd;
  if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0) close(fd);
}

}  // namespace

// Scans from the first byte at each call, so no state is kept between reads. For "GET / HTTP/1.1"
// and two CR LF pairs, the first line has 15 bytes with its CR and the next starts at 16; that one
// is a lone CR with its LF at 17, so headBytes is 18.
HeadCheck CheckHead(std::string_view received, const ServerLimits& limits) {
  HeadCheck check;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = received.find('\n', start);
    const std::size_t lineLength = (end == std::string_view::npos ? received.size() : end) - start;
    // Applies also to a line whose end has not come yet, so an endless line is refused as soon as
    // it is too long. The CR counts, the LF does not.
    if (lineLength > limits.maxLineBytes) {
      check.verdict = HeadVerdict::kLineTooLong;
      return check;
    }
    if (end == std::string_view::npos) break;
    // Measures up to this line's LF, not all that was received: body bytes may follow the head in
    // the same read and must not make it too large.
    if (end + 1 > limits.maxHeadBytes) {
      check.verdict = HeadVerdict::kTooLarge;
      return check;
    }
    const bool blank = lineLength == 1 && received[start] == '\r';
    if (blank && check.lines > 0) {
      check.verdict = HeadVerdict::kComplete;
      check.headBytes = end + 1;
      return check;
    }
    ++check.lines;
    // The one extra line is the request line: with maxHeaders at 64, the 65th line passes and the
    // 66th is refused. The blank line that ends the head is not counted.
    if (check.lines > limits.maxHeaders + 1) {
      check.verdict = HeadVerdict::kTooManyHeaders;
      return check;
    }
    start = end + 1;
  }
  if (received.size() > limits.maxHeadBytes) check.verdict = HeadVerdict::kTooLarge;
  return check;
}

int RefusalStatus(const HeadCheck& check) {
  return check.verdict == HeadVerdict::kLineTooLong && check.lines == 0 ? 414 : 431;
}

WorkerPool::WorkerPool(std::size_t threads, std::size_t queue) : capacity_(queue) {
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() { Shutdown(); }

bool WorkerPool::TrySubmit(std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    if (shuttingDown_ || jobs_.size() >= capacity_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::Shutdown() {
  {
    const std::lock_guard lock(mutex_);
    if (shuttingDown_) return;
    shuttingDown_ = true;
  }
  wake_.notify_all();
  // Joined without the mutex, which the threads need to take the remaining jobs. A job must not
  // call Shutdown, as a thread cannot join itself.
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return shuttingDown_ || !jobs_.empty(); });
      // An empty queue after the wait means shutdown. While jobs remain they are still run, which
      // is how the queue drains.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

HeadGate::HeadGate(const ServerLimits& limits, WorkerPool& pool, Pass pass, Refused refused)
    : limits_(limits),
      pool_(pool),
      pass_(std::move(pass)),
      refused_(std::move(refused)),
      epoll_(epoll_create1(EPOLL_CLOEXEC)),
      wakeup_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (epoll_ < 0 || wakeup_ < 0) throw std::runtime_error("cannot create the connection gate");
  Watch(epoll_, wakeup_);
  thread_ = std::thread([this] { Run(); });
}

HeadGate::~HeadGate() {
  Shutdown();
  close(wakeup_);
  close(epoll_);
}

void HeadGate::Admit(int fd) {
  {
    const std::lock_guard lock(inboxMutex_);
    if (!stopped_) {
      inbox_.emplace_back(fd, false);
      // The inbox owns the descriptor now; one that is still set after the lock came after
      // Shutdown and is closed here.
      fd = -1;
    }
  }
  if (fd >= 0) close(fd);
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(wakeup_, &one, sizeof one);
}

void HeadGate::Linger(int fd) {
  shutdown(fd, SHUT_WR);
  {
    const std::lock_guard lock(inboxMutex_);
    if (!stopped_) {
      inbox_.emplace_back(fd, true);
      fd = -1;
    }
  }
  if (fd >= 0) close(fd);
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(wakeup_, &one, sizeof one);
}

void HeadGate::Shutdown() {
  {
    const std::lock_guard lock(inboxMutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(wakeup_, &one, sizeof one);
  thread_.join();
  // Needs no lock: stopped_ keeps Admit and Linger from adding more, and the gate thread has
  // ended.
  for (const auto& [fd, waiting] : inbox_) close(fd);
  inbox_.clear();
  for (const auto& [fd, held] : held_) close(fd);
  held_.clear();
}

void HeadGate::Run() {
  std::array<epoll_event, 64> events;
  for (;;) {
    const int ready = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                                 MillisecondsToNextDeadline());
    for (int i = 0; i < ready; ++i) {
      const int fd = events[static_cast<std::size_t>(i)].data.fd;
      if (fd == wakeup_) continue;
      const auto held = held_.find(fd);
      if (held != held_.end()) OnReadable(fd, held->second);
    }
    {
      const std::lock_guard lock(inboxMutex_);
      if (stopped_) return;
    }
    std::uint64_t count = 0;
    // Resets the eventfd counter, which would otherwise make epoll_wait return at once each time.
    // This comes before TakeInbox, so that a connection added later leaves the counter set for the
    // next round.
    [[maybe_unused]] const auto read = ::read(wakeup_, &count, sizeof count);
    TakeInbox();
    Expire();
  }
}

void HeadGate::TakeInbox() {
  std::vector<std::pair<int, bool>> taken;
  {
    const std::lock_guard lock(inboxMutex_);
    taken.swap(inbox_);
  }
  for (const auto& [fd, linger] : taken) Hold(fd, linger);
}

void HeadGate::Hold(int fd, bool linger) {
  Held& held = held_[fd];
  held.arrived = Clock::now();
  if (linger) {
    StartLinger(fd, held);
  } else {
    held.deadline = held.arrived + limits_.headTimeout;
  }
  Watch(epoll_, fd);
  // The count includes the newcomer: with waiting at 512, the 513th head is refused.
  if (!linger && HeadsWaiting() > limits_.waiting) Refuse(fd, held, 503);
}

std::size_t HeadGate::HeadsWaiting() const {
  return static_cast<std::size_t>(
      std::ranges::count_if(held_, [](const auto& entry) { return !entry.second.lingering; }));
}

void HeadGate::OnReadable(int fd, Held& held) {
  std::array<char, 4096> buffer;
  // A head never needs more than its limit and one byte to be judged.
  const std::size_t room =
      held.lingering ? buffer.size()
                     : std::min(buffer.size(), limits_.maxHeadBytes + 1 - held.received.size());
  // For a head, room is at least 1, since an incomplete verdict leaves at most maxHeadBytes bytes
  // in received. With 0, recv would return 0 and look like the client's end of stream.
  const ssize_t got = recv(fd, buffer.data(), room, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (got <= 0) {
    Close(fd);
    return;
  }
  if (held.lingering) {
    held.discarded += static_cast<std::size_t>(got);
    if (held.discarded > kLingerBytes) Close(fd);
    return;
  }
  held.received.append(buffer.data(), static_cast<std::size_t>(got));
  Judge(fd, held);
}

void HeadGate::Judge(int fd, Held& held) {
  const HeadCheck check = CheckHead(held.received, limits_);
  if (check.verdict == HeadVerdict::kIncomplete) return;
  if (check.verdict != HeadVerdict::kComplete) {
    Refuse(fd, held, RefusalStatus(check));
    return;
  }
  // Once the job is queued, a worker may close the descriptor and the system may reuse its number,
  // so epoll and held_ must let go of it first.
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  std::string received = std::move(held.received);
  const Clock::time_point arrived = held.arrived;
  held_.erase(fd);
  // The job is built first, so that the head is still at hand should the pool refuse it.
  auto job = [this, fd, received, arrived]() mutable { pass_(fd, std::move(received), arrived); };
  const bool taken = pool_.TrySubmit(std::move(job));
  if (!taken) {
    // The entry was erased above, so a full pool needs a new one, watched again, to send the 503
    // and linger. It keeps the first arrival time for the report.
    Held& refused = held_[fd];
    refused.arrived = arrived;
    refused.received = RequestLine(received);
    Watch(epoll_, fd);
    Refuse(fd, refused, 503);
  }
}

void HeadGate::Refuse(int fd, Held& held, int status) {
  const std::string reply = RefusalReply(status);
  [[maybe_unused]] const auto sent =
      send(fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  // Must precede StartLinger, which empties the string that the request line points into. The
  // callback runs on the gate thread, so a slow one delays the other connections.
  refused_(status, RequestLine(held.received), held.arrived);
  shutdown(fd, SHUT_WR);
  StartLinger(fd, held);
}

void HeadGate::StartLinger(int, Held& held) {
  held.lingering = true;
  held.discarded = 0;
  std::string{}.swap(held.received);
  held.deadline = Clock::now() + kLingerTime;
}

void HeadGate::Expire() {
  const auto now = Clock::now();
  // Gathered first, because Close erases from held_ and would invalidate the iterator of the loop
  // above.
  std::vector<int> expired;
  for (const auto& [fd, held] : held_) {
    if (held.deadline <= now) expired.push_back(fd);
  }
  for (const int fd : expired) {
    Held& held = held_.at(fd);
    if (held.lingering) {
      Close(fd);
    } else if (held.received.empty()) {
      Close(fd);  // a connection that never spoke is no request
    } else {
      Refuse(fd, held, 408);
    }
  }
}

void HeadGate::Close(int fd) {
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  held_.erase(fd);
}

// With nothing held, -1 lets epoll_wait sleep until an event. The wait is rounded up: with 0.4 ms
// left, a wait of 0 would return early and spin until the deadline.
int HeadGate::MillisecondsToNextDeadline() const {
  if (held_.empty()) return -1;
  const auto next = std::ranges::min_element(
      held_, [](const auto& a, const auto& b) { return a.second.deadline < b.second.deadline; });
  const auto wait =
      std::chrono::ceil<std::chrono::milliseconds>(next->second.deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, wait.count()));
}

}  // namespace service
