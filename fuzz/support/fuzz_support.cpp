/*
 * Supports the fuzz targets with engine contexts, a count of global memory blocks and a check that
 * aborts the process. initFuzzing silences the message boxes and builds both shared contexts, so a
 * BlockBalance made later does not see their creation as a leak. The functions at the top make up
 * the user key type that OwnedContext installs on request.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform.h"

namespace fuzz {

namespace {

// The length byte is copied with its bytes, so a value takes 1 to 256 bytes: a length of 3 copies
// 4.
void copyUserValue(void* destination, const void* source) {
    const auto* s = static_cast<const uint8_t*>(source);
    std::memcpy(destination, s, size_t{s[0]} + 1);
}
int32_t userValueSize(const void* value) {
    return int32_t{static_cast<const uint8_t*>(value)[0]} + 1;
}
int32_t userEmptySize() {
    return 1;
}
void writeUserEmpty(void* buffer) {
    static_cast<uint8_t*>(buffer)[0] = 0;
}
// Equal common bytes leave the decision to the lengths: {2,'a','b'} against {3,'a','b','c'} gives
// -1, so a prefix sorts first.
int compareUserValues(const void* a, const void* b) {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    const int common = x[0] < y[0] ? x[0] : y[0];
    if (int c = std::memcmp(x + 1, y + 1, static_cast<size_t>(common))) return c;
    return int{x[0]} - int{y[0]};
}

void dropBox(const char*, const char*) {}

}  // namespace

OwnedContext::OwnedContext(int32_t slots, bool withUserType)
    : handle_(tundril::createEngineContext(slots)), context_(tundril::lockEngineContext(handle_)) {
    if (!context_) {
        std::fprintf(stderr, "fuzz: no engine context\n");
        std::abort();
    }
    if (withUserType) {
        context_->userKeyType = {
            1, &copyUserValue, &userValueSize, &userEmptySize, &writeUserEmpty, &compareUserValues};
    }
}

OwnedContext::~OwnedContext() {
    // The context is freed through its locked pointer, so this precedes the unlock, and the handle
    // goes last.
    tundril::freeEngineContext(context_);
    tundril::unlockEngineContext(handle_);
    tundril::freeGlobalHandle(handle_);
}

tundril::EngineContext* sharedContext(bool withUserType) {
    // Freed at exit, so that the leak check of the sanitizers sees only what a run left behind.
    static const OwnedContext plain(4, false);
    static const OwnedContext user(4, true);
    return withUserType ? user.get() : plain.get();
}

void silenceMessageBoxes() {
    tundril::setMessageBoxSink(&dropBox);
}

void initFuzzing() {
    silenceMessageBoxes();
    sharedContext(false);
    sharedContext(true);
}

BlockBalance::BlockBalance() : before_(tundril::liveGlobalBlocks()) {}

BlockBalance::~BlockBalance() {
    const int64_t after = tundril::liveGlobalBlocks();
    // A drop counts as well and prints a negative number.
    if (after != before_) {
        std::fprintf(stderr, "fuzz: %lld global blocks left behind\n",
                     static_cast<long long>(after - before_));
        std::abort();
    }
}

Bytes copyOf(const uint8_t* data, size_t size) {
    return Bytes(data, data + size);
}

bool within(const void* address, size_t length, const uint8_t* begin, size_t size) {
    const auto* p = static_cast<const uint8_t*>(address);
    // Testing length first keeps size - length from wrapping; size 10 and length 4 accept offsets
    // 0 to 6.
    return p >= begin && length <= size && static_cast<size_t>(p - begin) <= size - length;
}

void failCheck(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s at %s:%d\n", condition, file, line);
    std::abort();
}

}  // namespace fuzz
