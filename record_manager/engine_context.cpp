/*
 * Builds, checks, lends from and tears down the one global block in which the record manager keeps
 * a database's cache, work nodes and scratch areas. Creation hands out an unlocked handle; a later
 * lock succeeds only while the guard letters and the magic number still match. Blocks lent to an
 * operation stay allocated and locked between loans, so the kept address and size must change
 * whenever the block does. Teardown runs on a locked context and leaves the handle itself to its
 * holder.
 */
#include "engine_context_layout.h"

#include <initializer_list>
#include <utility>

namespace tundril {

namespace {

constexpr uint32_t kContextMagic = 0x54444C43;  // "TDLC"
constexpr char kGuardLetters[kGuardCount + 1] = "TUNDRILcontextGARD";

// The guard bytes in layout order; checkEngineContext reports the first wrong one.
constexpr uint8_t EngineContext::*kGuards[kGuardCount] = {
    &EngineContext::guard1,  &EngineContext::guard2,  &EngineContext::guard3,
    &EngineContext::guard4,  &EngineContext::guard5,  &EngineContext::guard6,
    &EngineContext::guard7,  &EngineContext::guard8,  &EngineContext::guard9,
    &EngineContext::guard10, &EngineContext::guard11, &EngineContext::guard12,
    &EngineContext::guard13, &EngineContext::guard14, &EngineContext::guard15,
    &EngineContext::guard16, &EngineContext::guard17, &EngineContext::guard18,
};

Node EngineContext::*const kWorkNodes[4] = {&EngineContext::workNode1, &EngineContext::workNode2,
                                            &EngineContext::workNode3, &EngineContext::workNode4};
// Matched by position to kWorkNodes: only work node 1 gets the triple size, 3,072 bytes.
// Reordering one table alone would give the wide buffer to another node.
constexpr size_t kWorkNodeSizes[4] = {kWideWorkNodeSize, kNodeSize, kNodeSize, kNodeSize};

// Serves a half-built context too: a new block starts zeroed, so when the third buffer cannot be
// had, the first two are freed and the null ones skipped.
void freeWorkNodes(EngineContext* context) {
    for (Node EngineContext::*member : kWorkNodes) {
        Node& node = context->*member;
        if (node.buffer) freeGlobalHandle(node.buffer);
        node.buffer = nullptr;
        node.data = nullptr;
    }
}

}  // namespace

GlobalHandle createEngineContext(int32_t slotCount) {
    GlobalHandle handle = allocGlobalHandle(sizeof(EngineContext));
    if (!handle) return nullptr;
    auto* context = static_cast<EngineContext*>(lockGlobalHandle(handle));
    if (!context) {
        freeGlobalHandle(handle);
        return nullptr;
    }
    // If the cache fails, the loop never starts and only the context block is left to free; a
    // failure inside the loop frees the cache there.
    bool built = createNodeCache(slotCount, &context->nodeCache) == kOk;
    for (int i = 0; built && i < 4; ++i) {
        Node& node = context->*kWorkNodes[i];
        node.buffer = allocGlobalHandle(kWorkNodeSizes[i]);
        if (!node.buffer) {
            freeWorkNodes(context);
            freeNodeCache(&context->nodeCache);
            built = false;
        }
    }
    if (!built) {
        unlockGlobalHandle(handle);
        freeGlobalHandle(handle);
        return nullptr;
    }
    context->swapEntryKeys = 1;
    context->swapCompareFirst = 1;
    context->swapCompareSecond = 1;
    context->swapRecordPack = 1;
    context->swapRecordUnpack = 1;
    context->userKeyType.installed = 0;
    context->lastOverflowStart = kNoNode;
    context->fileOrderPass = 0;  // FileOrderPass::kWhereItPays
    context->magic = kContextMagic;
    for (int i = 0; i < kGuardCount; ++i)
        context->*kGuards[i] = static_cast<uint8_t>(kGuardLetters[i]);
    unlockGlobalHandle(handle);
    return handle;
}

EngineContext* lockEngineContext(GlobalHandle handle) {
    if (!handle) return nullptr;
    auto* context = static_cast<EngineContext*>(lockGlobalHandle(handle));
    if (!context) return nullptr;
    if (checkEngineContext(context) != 0) {
        unlockGlobalHandle(handle);
        return nullptr;
    }
    return context;
}

void unlockEngineContext(GlobalHandle handle) {
    unlockGlobalHandle(handle);
}

// Guards come before the magic: a wrong eighth letter gives -8 even if the magic is wrong too.
// After freeEngineContext the letters still match, so the cleared magic answers -21.
int checkEngineContext(const EngineContext* context) {
    for (int i = 0; i < kGuardCount; ++i)
        if (context->*kGuards[i] != static_cast<uint8_t>(kGuardLetters[i])) return -(i + 1);
    return context->magic == kContextMagic ? 0 : -21;
}

uint8_t* lendContextBlock(GlobalHandle* block, uint8_t** bytes, size_t* blockSize, uint8_t* busy,
                          size_t size) {
    if (*busy) return nullptr;
    const size_t wanted = size > 0 ? size : 1;
    // Growth replaces the block and drops its contents: with 512 bytes kept and 600 wanted, the
    // old block is unlocked and freed. A request for 300 reuses it.
    if (*block && *blockSize < wanted) {
        if (*bytes) unlockGlobalHandle(*block);
        freeGlobalHandle(*block);
        *block = nullptr;
        *bytes = nullptr;
        *blockSize = 0;
    }
    if (!*block) {
        *block = allocGlobalHandle(wanted);
        if (!*block) return nullptr;
        *blockSize = globalHandleSize(*block);
    }
    if (!*bytes) *bytes = static_cast<uint8_t*>(lockGlobalHandle(*block));
    if (!*bytes) return nullptr;
    // Clears only the wanted bytes; beyond them an older loan's data may remain.
    fillBytes(*bytes, 0, wanted);
    *busy = 1;
    return *bytes;
}

void giveBackContextBlock(uint8_t* busy) {
    *busy = 0;
}

void freeEngineContext(EngineContext* context) {
    freeNodeCache(&context->nodeCache);
    context->nodeCache.head = nullptr;
    context->magic = 0;
    freeWorkNodes(context);
    // imageReadBlock has no kept address, so it is absent from this unlocking pass and appears
    // only in the freeing pass below.
    for (auto [block, bytes] : {std::pair{&context->imagePackBlock, &context->imagePackBytes},
                                {&context->fieldTableBlock, &context->fieldTableBytes},
                                {&context->imageKeyBlock, &context->imageKeyBytes}}) {
        if (*bytes) unlockGlobalHandle(*block);
        *bytes = nullptr;
    }
    context->imagePackSize = context->fieldTableSize = context->imageKeySize = 0;
    for (GlobalHandle* block : {&context->imageReadBlock, &context->imagePackBlock,
                                &context->fieldTableBlock, &context->imageKeyBlock}) {
        if (*block) freeGlobalHandle(*block);
        *block = nullptr;
    }
}

}  // namespace tundril
