#pragma once
// An owned reference to a COM object: released when the holder goes, copied with AddRef.
#include <unknwn.h>

#include <utility>

template <class T>
class ComRef {
public:
    ComRef() = default;
    // Takes over a reference that the caller already holds (a fresh object, an out-parameter).
    static ComRef Adopt(T* object) {
        ComRef ref;
        ref.object_ = object;
        return ref;
    }
    ComRef(const ComRef& other) : object_(other.object_) {
        if (object_) object_->AddRef();
    }
    ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComRef() {
        if (object_) object_->Release();
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // For out-parameters: drops what is held and hands out the slot to fill.
    T** Put() {
        *this = ComRef();
        return &object_;
    }

private:
    T* object_ = nullptr;
};
