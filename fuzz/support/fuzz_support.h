// What the fuzz targets and the corpus maker share: engine contexts that live for the whole
// run, a message-box sink that keeps the output readable, exact-size copies of input ranges (so
// that AddressSanitizer sees any read past their end), the balance of global memory blocks
// over one input, and the check that ends a run on a broken invariant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine_context_layout.h"

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// A locked engine context of slots cache slots, freed with its holder. withUserType installs
// a user key type whose stored value is a length byte and that many bytes, so type 15 is
// exercised too.
class OwnedContext {
public:
    explicit OwnedContext(int32_t slots, bool withUserType = false);
    ~OwnedContext();
    OwnedContext(const OwnedContext&) = delete;
    OwnedContext& operator=(const OwnedContext&) = delete;

    tundril::EngineContext* get() const { return context_; }

private:
    tundril::GlobalHandle handle_;
    tundril::EngineContext* context_;
};

// A context of four slots that stays valid until the process ends.
tundril::EngineContext* sharedContext(bool withUserType);

// The engine's message boxes are dropped: a run prints only its findings.
void silenceMessageBoxes();

// Every target's start: boxes silenced, the shared contexts made before any input is counted.
void initFuzzing();

// Ends the run when the scope it guards leaves global memory blocks allocated.
class BlockBalance {
public:
    BlockBalance();
    ~BlockBalance();
    BlockBalance(const BlockBalance&) = delete;
    BlockBalance& operator=(const BlockBalance&) = delete;

private:
    int64_t before_;
};

Bytes copyOf(const uint8_t* data, size_t size);

// Whether length bytes from address lie within the size bytes from begin.
bool within(const void* address, size_t length, const uint8_t* begin, size_t size);

[[noreturn]] void failCheck(const char* condition, const char* file, int line);

}  // namespace fuzz

// Ends the run with a report that libFuzzer counts as a finding.
#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::fuzz::failCheck(#condition, __FILE__, __LINE__))
