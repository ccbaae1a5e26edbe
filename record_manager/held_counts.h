// Child counts of counted internal nodes that left the node cache with nothing else changed:
// the counts are held here instead of the node being written, and go back into the node when
// it is read again, or onto the file when the file is flushed or closed. An internal node of a
// counted index is dirtied by every change below it, and there are far more of them than
// slots, so without this each change of a leaf costs a write of every internal node above it.
// Kept in memory only; a node is held here or in a slot, never in both.
#pragma once

#include <cstdint>

#include "platform.h"

namespace tundril {

// The counts of one node that differ from the file's node: a bit per offset in the data area
// where 4 count bytes begin, and the header's first-child count.
struct CountChanges {
    uint64_t bits[16];  // 1,024 offsets; the data area has 998
    uint8_t previous;
    int16_t changed;  // bits set
};

// For changes that were cleared once (or made as CountChanges{}): only the words in use.
inline void clearCountChanges(CountChanges* changes) {
    if (changes->changed != 0) {
        for (uint64_t& word : changes->bits) word = 0;
    }
    changes->previous = 0;
    changes->changed = 0;
}

inline void noteCountChange(CountChanges* changes, int32_t offset) {
    if (offset < 0) {
        changes->previous = 1;
        return;
    }
    uint64_t& word = changes->bits[offset >> 6];
    const uint64_t bit = uint64_t{1} << (offset & 63);
    if (!(word & bit)) ++changes->changed;
    word |= bit;
}

// One changed count: where its 4 bytes lie in the data area, and the bytes.
struct HeldCount {
    uint16_t offset;
    uint8_t bytes[4];
};

struct HeldNode {
    OsFileHandle handle;
    int32_t nodeNumber;
    int32_t first;  // its counts, one run of the pool
    int32_t previous;
    int16_t count;
    uint8_t used;
    uint8_t hasPrevious;
};

struct HeldCounts {
    HeldNode* nodes;  // open addressing, at most half full
    uint32_t mask;
    int32_t nodesHeld;
    // Each node's counts lie side by side, taken from the end of the pool; what a take frees
    // is gathered up when the end is reached.
    HeldCount* counts;
    int32_t countCapacity;
    int32_t countsEnd;
    int32_t countsHeld;
    int64_t byteLimit;  // of both tables together; 0 holds nothing
};

// Empty; the tables grow on demand up to byteLimit.
void initHeldCounts(HeldCounts* held, int64_t byteLimit);
void freeHeldCounts(HeldCounts* held);

// Holds the changed counts of the node as they stand in data (its data area) and previous;
// false, nothing held, when the tables cannot take them within the limit.
bool holdCounts(HeldCounts* held, OsFileHandle handle, int32_t nodeNumber,
                const CountChanges& changes, const uint8_t* data, int32_t previous);
// Puts the node's held counts into data and *previous and forgets them, noting each in
// changes; false when none were held.
bool takeHeldCounts(HeldCounts* held, OsFileHandle handle, int32_t nodeNumber, uint8_t* data,
                    int32_t* previous, CountChanges* changes);
// Forgets the node's held counts, when its whole image is stored anew.
void forgetHeldCounts(HeldCounts* held, OsFileHandle handle, int32_t nodeNumber);
// A node of the file whose counts are held, from *position on in the table, or -1; *position
// is left where it lies. A walk over all of them that takes each node found asks again at the
// same position: taking a node moves no other one before it.
int32_t nextHeldNode(const HeldCounts& held, OsFileHandle handle, uint32_t* position);
// Forgets every held count of the file.
void forgetFileCounts(HeldCounts* held, OsFileHandle handle);

}  // namespace tundril
