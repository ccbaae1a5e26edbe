#include "node_entry_table.h"

#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "key_entry.h"

namespace tundril {

void finishEntryTable(NodeEntryTable* table, uint16_t entryCount, int32_t usedBytes) {
    table->valid = 0;
    if (entryCount > kEntryTableCapacity) return;
    if (table->counted && entryCount > kMaxCountedEntries) return;
    table->entryCount = entryCount;
    table->usedBytes = usedBytes;
    // The entries of a node that passed fill its used bytes exactly.
    table->offset[entryCount] = static_cast<uint16_t>(usedBytes);
    table->valid = 1;
}

namespace {

// The first offset from `from` on, below end, where a and b differ; end when none does. The
// whole data area of a node is compared on every count update, and most of it is equal: the
// library's block compare skips it, first all at once, then in blocks, and words find the byte.
int32_t firstDifference(const uint8_t* a, const uint8_t* b, int32_t from, int32_t end) {
    constexpr int32_t kBlock = 128;
    if (from >= end || std::memcmp(a + from, b + from, static_cast<size_t>(end - from)) == 0)
        return end > from ? end : from;
    while (end - from >= kBlock && std::memcmp(a + from, b + from, kBlock) == 0) from += kBlock;
    while (end - from >= 16) {
        uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a + from, 8);
        std::memcpy(&a1, a + from + 8, 8);
        std::memcpy(&b0, b + from, 8);
        std::memcpy(&b1, b + from + 8, 8);
        if (((a0 ^ b0) | (a1 ^ b1)) != 0) break;
        from += 16;
    }
    while (from < end && a[from] == b[from]) ++from;
    return from;
}

}  // namespace

bool keepTableAcrossCounts(NodeEntryTable* table, const uint8_t* before, const uint8_t* after) {
    if (!table->valid || !table->counted || table->level <= 0) return false;
    table->valid = 0;
    const int32_t entries = table->entryCount;
    const int32_t used = table->offset[entries];
    // A counted internal entry that passed is 15 + K bytes and ends with its 4-byte count.
    int32_t firstChanged = entries;
    int32_t i = 0;
    for (int32_t at = firstDifference(before, after, 0, used); at < used;
         at = firstDifference(before, after, table->offset[i + 1], used)) {
        while (table->offset[i + 1] <= at) ++i;
        if (at < table->offset[i + 1] - 4) return false;
        if (getLong(after + table->offset[i + 1] - 4, 1) < 0) return false;
        if (i < firstChanged) firstChanged = i;
    }
    // The counts before the first changed one are as the walk summed them.
    for (int32_t k = firstChanged; k < entries; ++k) {
        const int32_t count = getLong(after + table->offset[k + 1] - 4, 1);
        table->childCountsBefore[k + 1] =
            table->childCountsBefore[k] + static_cast<uint32_t>(count);
    }
    table->valid = 1;
    return true;
}

bool keepTableAcrossCount(NodeEntryTable* table, int32_t entry, int32_t before, int32_t after) {
    if (!table->valid || !table->counted || table->level <= 0) return false;
    if (entry < 0 || before == after) return true;
    table->valid = 0;
    if (after < 0) return false;
    // Every running count behind the entry moves by the same amount, wrapping as the sums do.
    const uint32_t delta = static_cast<uint32_t>(after) - static_cast<uint32_t>(before);
    for (int32_t k = entry + 1; k <= table->entryCount; ++k) table->childCountsBefore[k] += delta;
    table->valid = 1;
    return true;
}

namespace {

// Moves n values up one place and adds delta to each, four in a word where it can, from the
// top down, so that every word is read before it is written: no value passes 65,535, so no
// lane carries into the next.
void shiftUpAdding(uint16_t* values, int32_t n, uint16_t delta) {
    const uint64_t spread = 0x0001000100010001ull * delta;
    int32_t i = n;
    for (; i >= 4; i -= 4) {
        uint64_t word;
        std::memcpy(&word, values + i - 4, sizeof word);
        word += spread;
        std::memcpy(values + i - 3, &word, sizeof word);
    }
    for (; i > 0; --i) values[i] = static_cast<uint16_t>(values[i - 1] + delta);
}

bool keepsLeafAcrossInsert(NodeEntryTable* table, const uint8_t* before, int32_t slot,
                           int32_t offset, uint8_t flags, int32_t length) {
    if (!table->valid || table->level != 0) return false;
    const int32_t count = table->entryCount;
    if (slot < 0 || slot > count || table->offset[slot] != offset) return false;
    // What a walk of the leaf asks beyond an entry's own bytes: a piece only first or behind
    // the entry it continues, and behind a continued entry its piece or the end of the leaf.
    if ((flags & (kEntryKey | kEntryContinued)) != kEntryKey) return false;
    if (slot > 0) {
        const uint8_t previous = before[table->offset[slot - 1]];
        if ((previous & (kEntryKey | kEntryContinued)) == (kEntryKey | kEntryContinued)) {
            return false;
        }
    }
    if (slot < count && !(before[offset] & kEntryKey)) return false;
    table->valid = 0;
    const int32_t used = table->usedBytes + length;
    if (count + 1 > kEntryTableCapacity) return true;  // as a fresh walk leaves it
    // Behind the new entry every offset moves by its length, every key slot by one.
    shiftUpAdding(&table->offset[slot], count + 1 - slot, static_cast<uint16_t>(length));
    const int32_t keys = table->keyCount;
    if (keys == count) {
        // Every entry a key entry: the k-th key is in slot k, before and after.
        table->keySlot[count] = static_cast<uint16_t>(count);
    } else {
        const uint16_t* first = table->keySlot;
        const auto k = static_cast<int32_t>(
            std::lower_bound(first, first + keys, static_cast<uint16_t>(slot)) - first);
        shiftUpAdding(&table->keySlot[k], keys - k, 1);
        table->keySlot[k] = static_cast<uint16_t>(slot);
    }
    ++table->keyCount;
    finishEntryTable(table, static_cast<uint16_t>(count + 1), used);
    return true;
}

}  // namespace

bool keepTableAcrossInsert(NodeEntryTable* table, const uint8_t* before, int32_t slot,
                           int32_t offset, uint8_t flags, int32_t length) {
    const bool kept = keepsLeafAcrossInsert(table, before, slot, offset, flags, length);
    if (!kept) table->valid = 0;
    return kept;
}

}  // namespace tundril
