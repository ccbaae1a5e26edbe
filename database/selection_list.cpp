// Upkeep of a cursor's selection list as records are added and deleted through the cursor.
// The list is the selection engine's: record numbers (type 1) or hits (type 2) in one global
// handle, grown ten entries at a time.
#include <algorithm>

#include "cursor_work.h"
#include "database_status.h"

namespace quordb {

using namespace tundril;

namespace {

constexpr int32_t kListStep = 10;

size_t entrySize(SelectionType type) {
    return type == kSelectHits ? sizeof(SelectionHit) : sizeof(uint32_t);
}

}  // namespace

StatusCode appendSelectionEntry(SelectionSet* set, const DataDef*, uint32_t recordNumber,
                                const char* text) {
    if (set->type != kSelectRecords && set->type != kSelectHits) {
        ++set->appended;
        ++set->matched;
        return kOk;
    }
    const size_t size = entrySize(set->type);
    const int32_t count = set->appended + 1;
    if (set->list == nullptr) {
        set->list = allocGlobalHandle(kListStep * size);
        if (set->list == nullptr) return kMemoryAllocationError;
        set->capacity = kListStep;
    } else if (set->capacity < count) {
        const int32_t capacity = count + kListStep;
        const StatusCode status =
            resizeGlobalHandle(&set->list, static_cast<size_t>(capacity) * size);
        if (status != kOk) return status;
        set->capacity = capacity;
    }
    auto* list = static_cast<uint8_t*>(lockGlobalHandle(set->list));
    if (list == nullptr) return kCouldNotLockHandle;
    uint8_t* entry = list + static_cast<size_t>(count - 1) * size;
    if (set->type == kSelectRecords) {
        copyBytes(entry, &recordNumber, sizeof recordNumber);
    } else {
        SelectionHit hit;
        hit.recordNumber = recordNumber;
        if (text) copyTextN(hit.text, text, kHitTextSize - 1);
        copyBytes(entry, &hit, sizeof hit);
    }
    unlockGlobalHandle(set->list);
    set->appended = count;
    ++set->matched;
    return kOk;
}

StatusCode removeSelectionEntry(SelectionSet* set, const DataDef*, int32_t position) {
    if (position < 0 || position >= set->appended) return kOutOfSelection;
    if (set->list == nullptr) return kNoSelectionList;
    const size_t size = entrySize(set->type);
    auto* list = static_cast<uint8_t*>(lockGlobalHandle(set->list));
    if (list == nullptr) return kCouldNotLockHandle;
    const size_t behind = static_cast<size_t>(set->appended - 1 - position) * size;
    copyBytesForward(list + static_cast<size_t>(position) * size,
                     list + static_cast<size_t>(position + 1) * size, behind);
    unlockGlobalHandle(set->list);
    --set->appended;
    --set->matched;
    if (set->capacity - set->appended > kListStep) {
        // A list keeps room for one entry at least: a block of no bytes is no block.
        const int32_t capacity = std::max(set->appended, int32_t{1});
        const StatusCode status =
            resizeGlobalHandle(&set->list, static_cast<size_t>(capacity) * size);
        if (status != kOk) return status;
        set->capacity = capacity;
    }
    return kOk;
}

}  // namespace quordb
