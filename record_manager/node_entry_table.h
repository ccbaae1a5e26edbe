// Where each entry of a node read through the cache begins, with the running counts that a
// descent adds up, so that a search inside the node halves its range instead of walking the
// variable-length entries from the first. In memory only, beside the node's cache slot.
// Requires: built only from entries that checkNodeEntries accepted, and trusted only while the
// slot's check mark stays valid (every load, store and release of the slot clears both, but a
// store that changes only child counts or inserts one leaf entry, after which
// keepTableAcrossCounts or keepTableAcrossInsert updates the table).
#pragma once

#include <cstdint>

namespace tundril {

// Nodes with more entries (only pathologically small ones) keep the walk from the first entry.
constexpr int32_t kEntryTableCapacity = 160;
// An internal entry of a counted index takes at least 15 bytes, so no sound one has more.
constexpr int32_t kMaxCountedEntries = 66;

struct NodeEntryTable {
    uint8_t valid;    // 0: nothing here can be trusted
    uint8_t counted;  // internal: childCountsBefore is filled
    int16_t level;
    uint16_t entryCount;
    int32_t usedBytes;
    uint16_t keyCount;                         // leaf: its key entries (pieces are not)
    uint16_t offset[kEntryTableCapacity + 1];  // offset[entryCount]: the end of the last entry
    union {
        // Internal, counted: the child counts of the entries before entry i, wrapping as the
        // running sum of a walk does.
        uint32_t childCountsBefore[kMaxCountedEntries + 1];
        uint16_t keySlot[kEntryTableCapacity];  // leaf: the slot of its k-th key entry
    };
};

// Filled by the walk of checkNodeEntries: started, each accepted entry noted in order, closed
// on every exit of the walk, and made valid by the caller once the node passed (valid stays 0
// when it does not fit). The fill keeps what every note would otherwise load from the table.
struct EntryTableFill {
    NodeEntryTable* table;
    int32_t offsetsNoted;  // slots below this get their offset: the capacity, 0 without a table
    int32_t countsNoted;   // slots below this get a running count: counted internal nodes only
    uint16_t keyCount;
    uint32_t countsBefore;
};
inline EntryTableFill startEntryTable(NodeEntryTable* table, int16_t level, bool counted) {
    EntryTableFill fill{table, 0, 0, 0, 0};
    if (!table) return fill;
    table->valid = 0;
    table->level = level;
    table->counted = level > 0 && counted ? 1 : 0;
    table->keyCount = 0;
    if (table->counted) table->childCountsBefore[0] = 0;
    fill.offsetsNoted = kEntryTableCapacity;
    fill.countsNoted = table->counted ? kMaxCountedEntries : 0;
    return fill;
}
// An entry of a leaf; its key entries get key slots.
inline void noteLeafEntry(EntryTableFill* fill, int32_t slot, int32_t offset, bool keyEntry) {
    if (slot >= fill->offsetsNoted) return;
    fill->table->offset[slot] = static_cast<uint16_t>(offset);
    if (keyEntry) fill->table->keySlot[fill->keyCount++] = static_cast<uint16_t>(slot);
}
// An entry of an internal node (or of a node of another level: only its offset is noted).
inline void noteInternalEntry(EntryTableFill* fill, int32_t slot, int32_t offset,
                              int32_t childCount) {
    if (slot >= fill->offsetsNoted) return;
    fill->table->offset[slot] = static_cast<uint16_t>(offset);
    if (slot < fill->countsNoted) {
        // Wraps as the running sum of a walk does.
        fill->countsBefore += static_cast<uint32_t>(childCount);
        fill->table->childCountsBefore[slot + 1] = fill->countsBefore;
    }
}
inline void closeEntryTable(const EntryTableFill& fill) {
    if (fill.table) fill.table->keyCount = fill.keyCount;
}
void finishEntryTable(NodeEntryTable* table, uint16_t entryCount, int32_t usedBytes);

// A store into a counted internal node whose table is valid: true when the data area after the
// store (after, usedBytes long as before) equals the one the table was filled from (before) in
// every byte but the child counts, and no count is negative, the one test checkNodeEntries
// makes of them. Then the table holds the new running counts and stays as trusted as a fresh
// walk's; else it is left invalid.
bool keepTableAcrossCounts(NodeEntryTable* table, const uint8_t* before, const uint8_t* after);
// The same for a store known to change at most one count: the count closing entry (from before
// to after), or none for entry -1 (the first child's count lies in the header). Answers what
// keepTableAcrossCounts answers for those bytes, without comparing the rest.
bool keepTableAcrossCount(NodeEntryTable* table, int32_t entry, int32_t before, int32_t after);

// An entry inserted into a leaf whose table is valid, before being its data area as the table
// was filled from it: the entry (flags, length bytes) goes to slot, which must begin at offset.
// Given that the entry passes the entry check on its own, true when the check of the leaf with
// it passes too (the entry is a key entry that continues nothing, and it separates no entry
// from its piece); the table then holds what that check fills. Else it is left invalid.
bool keepTableAcrossInsert(NodeEntryTable* table, const uint8_t* before, int32_t slot,
                           int32_t offset, uint8_t flags, int32_t length);

// Whether the table describes the node as its header now stands.
inline bool entryTableFits(const NodeEntryTable* table, int16_t level, uint16_t entryCount,
                           int32_t usedBytes) {
    return table && table->valid && table->level == level && table->entryCount == entryCount &&
           table->usedBytes == usedBytes;
}

}  // namespace tundril
