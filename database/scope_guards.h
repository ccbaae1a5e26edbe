// The database layer's two scope guards: the engine context of a descriptor, and one Windows
// global memory handle, each locked for a scope and unlocked on every way out of it. An
// operation takes its ContextLock first, then one HandleLock per block it reads, and unlocks a
// block before it resizes or frees it.
#pragma once

#include "record_manager.h"

namespace quordb {

class ContextLock {
public:
    explicit ContextLock(tundril::GlobalHandle handle)
        : handle_(handle), context_(tundril::lockEngineContext(handle)) {}
    ~ContextLock() {
        if (context_ != nullptr) tundril::unlockEngineContext(handle_);
    }
    ContextLock(const ContextLock&) = delete;
    ContextLock& operator=(const ContextLock&) = delete;

    // None when the context is damaged; the operation then answers kCorruptedGlobalArea.
    tundril::EngineContext* context() const { return context_; }

private:
    tundril::GlobalHandle handle_;
    tundril::EngineContext* context_;
};

class HandleLock {
public:
    explicit HandleLock(tundril::GlobalHandle handle)
        : handle_(handle),
          address_(handle != nullptr ? tundril::lockGlobalHandle(handle) : nullptr) {}
    ~HandleLock() { unlock(); }
    HandleLock(const HandleLock&) = delete;
    HandleLock& operator=(const HandleLock&) = delete;

    void* lockedAddress() const { return address_; }
    template <typename T>
    T* as() const {
        return static_cast<T*>(address_);
    }
    // Before the block is resized or freed inside the scope.
    void unlock() {
        if (address_ != nullptr) tundril::unlockGlobalHandle(handle_);
        address_ = nullptr;
    }

private:
    tundril::GlobalHandle handle_;
    void* address_;
};

}  // namespace quordb
