#include "win/Worker.h"

#include <process.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>

namespace win {

struct Workers::Owner {
    Owner(HWND target, UINT message) : target(target), message(message) {}
    const HWND target;
    const UINT message;
    bool revoked = false;  // written under the registry's lock, on the interface thread
    std::stop_source stop;
};

namespace {

using Job = std::function<std::function<void()>(std::stop_token)>;

struct Pending {
    const Workers::Owner* owner;
    std::function<void()> done;
};

// Every undelivered result, by the token its message carries. Never destroyed: abandoned
// threads reach it while the process ends.
struct Registry {
    std::mutex lock;
    std::map<LPARAM, Pending> pending;
    std::uintptr_t lastToken = 0;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// Posts the result to its owner's window; destroys it, outside the lock, when the owner was
// revoked or the post failed.
void Hand(const std::shared_ptr<Workers::Owner>& owner, std::function<void()> done) {
    std::function<void()> dropped;
    Registry& registry = TheRegistry();
    std::lock_guard hold(registry.lock);
    if (owner->revoked) {
        dropped = std::move(done);
        return;
    }
    const auto token = static_cast<LPARAM>(++registry.lastToken);
    Pending& entry = registry.pending[token] = {owner.get(), std::move(done)};
    if (PostMessageA(owner->target, owner->message, 0, token)) return;
    dropped = std::move(entry.done);
    registry.pending.erase(token);
}

void Revoke(Workers::Owner& owner) {
    std::vector<std::function<void()>> dropped;  // destroyed outside the lock
    Registry& registry = TheRegistry();
    std::lock_guard hold(registry.lock);
    owner.revoked = true;
    for (auto it = registry.pending.begin(); it != registry.pending.end();) {
        if (it->second.owner == &owner) {
            dropped.push_back(std::move(it->second.done));
            it = registry.pending.erase(it);
        } else {
            ++it;
        }
    }
}

// Windows 10 1607 and later; older systems and some Wine versions leave the thread unnamed.
void NameThisThread(const std::string& name) {
    using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto setDescription =
        reinterpret_cast<SetThreadDescriptionFunction>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetThreadDescription")));
    if (!setDescription) return;
    const std::wstring wide(name.begin(), name.end());  // names are ASCII
    setDescription(GetCurrentThread(), wide.c_str());
}

struct ThreadStart {
    std::string name;
    std::shared_ptr<Workers::Owner> owner;
    std::stop_token stop;
    Job job;
};

unsigned __stdcall RunThread(void* argument) {
    const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
    NameThisThread(start->name);
    try {
        Hand(start->owner, start->job(start->stop));
    } catch (...) {
        // Nothing crosses the thread's edge: work that failed delivers nothing.
    }
    return 0;
}

}  // namespace

Workers::Workers(HWND target, UINT message) : owner_(std::make_shared<Owner>(target, message)) {}

Workers::~Workers() { Stop(0); }

bool Workers::StartJob(const std::string& name, Job job) {
    if (owner_->revoked) return false;
    std::erase_if(threads_, [](const auto& thread) {
        return WaitForSingleObject(thread.get(), 0) == WAIT_OBJECT_0;
    });
    auto start = std::make_unique<ThreadStart>(
        ThreadStart{name, owner_, owner_->stop.get_token(), std::move(job)});
    const std::uintptr_t thread = _beginthreadex(nullptr, 0, &RunThread, start.get(), 0, nullptr);
    if (!thread) throw std::runtime_error("无法创建线程 " + name);
    start.release();  // the thread's own now
    threads_.emplace_back(reinterpret_cast<HANDLE>(thread), &CloseHandle);
    return true;
}

bool Workers::Stop(DWORD boundMs) {
    Revoke(*owner_);
    owner_->stop.request_stop();
    const ULONGLONG deadline = GetTickCount64() + boundMs;
    bool allEnded = true;
    for (const auto& thread : threads_) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        allEnded = WaitForSingleObject(thread.get(), left) == WAIT_OBJECT_0 && allEnded;
    }
    threads_.clear();  // the abandoned go on without their handles
    return allEnded;
}

void Workers::Deliver(LPARAM token) {
    std::function<void()> done;
    {
        Registry& registry = TheRegistry();
        std::lock_guard hold(registry.lock);
        auto entry = registry.pending.extract(token);
        if (entry.empty()) return;
        done = std::move(entry.mapped().done);
    }
    done();
}

}  // namespace win
