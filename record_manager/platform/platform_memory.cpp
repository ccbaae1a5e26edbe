// Windows global memory as the record manager uses it: every failure to allocate or lock shows
// the engine's box and answers none, and the caller picks the status code. Also the box sink
// and the hooks that let tests make the n-th allocation or lock fail.
#include <atomic>

#include "platform.h"
#include "platform_backend.h"

namespace tundril {

namespace {

constexpr const char* kEngineErrorTitle = "Tundril Error";

// Each module that links the platform layer has its own copies of these. The box sink and the
// failure hooks are set only by tests, and a module's own boxes go where it says. The count of
// live blocks is this module's allocations less its frees: a block that another module frees
// leaves it high here, which only a test reads; nothing in the engine decides by it.
std::atomic<MessageBoxSink> boxSink{&backend::messageBox};
std::atomic<int> allocCountdown{0};
std::atomic<int> lockCountdown{0};
std::atomic<int64_t> liveBlocks{0};

// True exactly when this call is the armed n-th one.
bool hookFires(std::atomic<int>& countdown) {
    int left = countdown.load();
    while (left > 0 && !countdown.compare_exchange_weak(left, left - 1)) {
    }
    return left == 1;
}

GlobalHandle allocate(size_t size) {
    if (hookFires(allocCountdown)) return nullptr;
    GlobalHandle handle = backend::globalAlloc(size);
    if (handle != nullptr) ++liveBlocks;
    return handle;
}

void release(GlobalHandle handle) {
    if (handle != nullptr && backend::globalFree(handle) == nullptr) --liveBlocks;
}

void* lock(GlobalHandle handle) {
    if (hookFires(lockCountdown)) return nullptr;
    return backend::globalLock(handle);
}

void* lockOrComplain(GlobalHandle handle, const char* complaint) {
    void* address = lock(handle);
    if (address == nullptr) showEngineError(complaint);
    return address;
}

}  // namespace

void* allocGlobalPtr(size_t size) {
    constexpr const char* kComplaint = "Bad alloc of global ptr!";
    GlobalHandle handle = allocate(size);
    if (handle == nullptr) {
        showEngineError(kComplaint);
        return nullptr;
    }
    void* address = lock(handle);
    if (address == nullptr) {
        release(handle);
        showEngineError(kComplaint);
    }
    return address;
}

void freeGlobalPtr(void* address) {
    GlobalHandle handle = backend::globalHandle(address);
    backend::globalUnlock(handle);
    release(handle);
}

size_t globalPtrSize(void* address) {
    return backend::globalSize(backend::globalHandle(address));
}

GlobalHandle allocGlobalHandle(size_t size) {
    GlobalHandle handle = allocate(size);
    if (handle == nullptr) showEngineError("Bad alloc of global handle!");
    return handle;
}

void* lockGlobalHandle(GlobalHandle handle) {
    return lockOrComplain(handle, "Bad lock of global handle!");
}

void* derefGlobalHandle(GlobalHandle handle) {
    return lockOrComplain(handle, "Bad deref of global handle!");
}

int endDerefGlobalHandle(GlobalHandle handle) {
    return backend::globalUnlock(handle);
}

int unlockGlobalHandle(GlobalHandle handle) {
    return backend::globalUnlock(handle);
}

void freeGlobalHandle(GlobalHandle handle) {
    release(handle);
}

size_t globalHandleSize(GlobalHandle handle) {
    return backend::globalSize(handle);
}

StatusCode resizeGlobalHandle(GlobalHandle* handle, size_t size) {
    GlobalHandle resized =
        hookFires(allocCountdown) ? nullptr : backend::globalReAlloc(*handle, size);
    if (resized == nullptr) return passError(kMemoryAllocationError);
    *handle = resized;
    return kOk;
}

void showEngineError(const char* text) {
    boxSink.load()(kEngineErrorTitle, text);
}

MessageBoxSink setMessageBoxSink(MessageBoxSink sink) {
    return boxSink.exchange(sink != nullptr ? sink : &backend::messageBox);
}

void failNthGlobalAlloc(int n) {
    allocCountdown.store(n > 0 ? n : 0);
}

void failNthGlobalLock(int n) {
    lockCountdown.store(n > 0 ? n : 0);
}

int64_t liveGlobalBlocks() {
    return liveBlocks.load();
}

}  // namespace tundril
