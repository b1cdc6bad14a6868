#pragma once
// Work on threads of its own whose results come back to the interface thread.
//
// Lifetime, the one contract for every thread the program starts this way:
// - A Workers belongs to one owner on the interface thread and posts to one window of that thread
//   (`target`) the message `message`, whose window procedure hands its lParam to Deliver.
// - Start runs `work` on a new thread named `name` and hands its result to `done` on the
//   interface thread, in the order the results come. Until `done` runs, a result belongs to a
//   registry of undelivered results, never to the message: a failed post or a message lost with
//   its window destroys it, nothing leaks and nothing runs twice. Work that throws delivers
//   nothing.
// - Stop (called by the destructor too, which the owner runs before its window goes) takes no
//   new work and revokes the target under the lock that every post takes: once it has begun,
//   nothing is posted to the target and no `done` runs. It then asks the running work to stop
//   (the stop_token each `work` is given) and waits for it at most `boundMs`. Work still running
//   after that is abandoned: it keeps what it captured, destroys its own result when it ends, and
//   the process's end (ExitProcess) ends it. It must touch nothing of the owner.
#include <windows.h>

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace win {

class Workers {
public:
    Workers(HWND target, UINT message);
    ~Workers();  // Stop(0)
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Interface thread. `work(std::stop_token)` runs on the new thread; `done(result&)` runs on
    // the interface thread with what it returned (`done()` when it returns nothing). False once
    // stopped (nothing runs); throws std::runtime_error when no thread can be made.
    template <class Work, class Done>
    bool Start(const std::string& name, Work work, Done done) {
        return StartJob(
            name,
            [work = std::move(work),
             done = std::move(done)](std::stop_token stop) mutable -> std::function<void()> {
                if constexpr (std::is_void_v<std::invoke_result_t<Work&, std::stop_token>>) {
                    work(stop);
                    return done;
                } else {
                    return [result = work(stop), done]() mutable { done(result); };
                }
            });
    }

    // Interface thread. Returns true when no work was left running at the bound.
    bool Stop(DWORD boundMs);

    // The target's window procedure, for `message`: runs the `done` the message stands for;
    // nothing when it was revoked or already run. Lets what `done` throws through.
    static void Deliver(LPARAM token);

    struct Owner;

private:
    using Job = std::function<std::function<void()>(std::stop_token)>;
    bool StartJob(const std::string& name, Job job);

    std::shared_ptr<Owner> owner_;
    std::vector<std::unique_ptr<void, decltype(&CloseHandle)>> threads_;
};

}  // namespace win
