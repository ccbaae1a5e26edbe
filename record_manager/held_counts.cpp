// Linear probing over a power-of-two table of nodes, as the slot map does, each node chaining
// its counts through one pool with a free list; both double on demand within the byte limit.
#include "held_counts.h"

#include <cstring>

#include "node_slot_map.h"

namespace tundril {

namespace {

constexpr uint32_t kFirstNodeTable = 64;
constexpr int32_t kFirstCountPool = 256;

uint32_t homeOf(const HeldCounts& held, OsFileHandle handle, int32_t nodeNumber) {
    return hashNodeKey(handle, nodeNumber) & held.mask;
}

// The entry of the node, or the empty one where it would go; the load leaves one empty at least.
uint32_t probe(const HeldCounts& held, OsFileHandle handle, int32_t nodeNumber) {
    uint32_t i = homeOf(held, handle, nodeNumber);
    while (held.nodes[i].used &&
           !(held.nodes[i].handle == handle && held.nodes[i].nodeNumber == nodeNumber))
        i = (i + 1) & held.mask;
    return i;
}

int64_t bytesFor(uint32_t nodeEntries, int32_t countEntries) {
    return int64_t{nodeEntries} * int64_t{sizeof(HeldNode)} +
           int64_t{countEntries} * int64_t{sizeof(HeldCount)};
}

// Room for one more node at half load or less.
bool roomForNode(HeldCounts* held) {
    const uint32_t entries = held->nodes ? held->mask + 1 : 0;
    if (uint32_t(held->nodesHeld + 1) * 2 <= entries) return true;
    const uint32_t grown = entries ? entries * 2 : kFirstNodeTable;
    if (bytesFor(grown, held->countCapacity) > held->byteLimit) return false;
    auto* table = static_cast<HeldNode*>(allocGlobalPtr(grown * sizeof(HeldNode)));
    if (!table) return false;
    HeldNode* old = held->nodes;
    held->nodes = table;  // zero-filled: every entry unused
    held->mask = grown - 1;
    for (uint32_t i = 0; i < entries; ++i) {
        if (old[i].used) held->nodes[probe(*held, old[i].handle, old[i].nodeNumber)] = old[i];
    }
    if (old) freeGlobalPtr(old);
    return true;
}

// Room for this many more counts in the pool.
bool roomForCounts(HeldCounts* held, int32_t needed) {
    if (held->countsFree >= needed) return true;
    int32_t grown = held->countCapacity ? held->countCapacity : kFirstCountPool;
    while (grown - held->countCapacity + held->countsFree < needed) grown *= 2;
    const uint32_t entries = held->nodes ? held->mask + 1 : 0;
    if (bytesFor(entries, grown) > held->byteLimit) {
        // The last growth takes what the limit leaves, so that all of it serves.
        const int64_t room = (held->byteLimit - bytesFor(entries, 0)) / int64_t{sizeof(HeldCount)};
        if (room - held->countCapacity + held->countsFree < needed) return false;
        grown = static_cast<int32_t>(room);
    }
    auto* pool = static_cast<HeldCount*>(allocGlobalPtr(size_t(grown) * sizeof(HeldCount)));
    if (!pool) return false;
    if (held->counts) {
        std::memcpy(pool, held->counts, size_t(held->countCapacity) * sizeof(HeldCount));
        freeGlobalPtr(held->counts);
    }
    // The new entries join the free list in front of the old free ones.
    for (int32_t i = held->countCapacity; i < grown; ++i)
        pool[i].next = i + 1 < grown ? i + 1 : held->freeCount;
    held->freeCount = held->countCapacity;
    held->countsFree += grown - held->countCapacity;
    held->counts = pool;
    held->countCapacity = grown;
    return true;
}

void releaseChain(HeldCounts* held, int32_t first) {
    while (first >= 0) {
        const int32_t next = held->counts[first].next;
        held->counts[first].next = held->freeCount;
        held->freeCount = first;
        ++held->countsFree;
        first = next;
    }
}

// Takes the entry out, shifting the entries behind it back so that no tombstones build up.
void eraseAt(HeldCounts* held, uint32_t hole) {
    releaseChain(held, held->nodes[hole].first);
    held->nodes[hole] = HeldNode{};
    --held->nodesHeld;
    for (uint32_t i = (hole + 1) & held->mask; held->nodes[i].used; i = (i + 1) & held->mask) {
        const uint32_t home = homeOf(*held, held->nodes[i].handle, held->nodes[i].nodeNumber);
        // The entry may fill the hole when its home does not lie after the hole on its way.
        if (((i - home) & held->mask) >= ((i - hole) & held->mask)) {
            held->nodes[hole] = held->nodes[i];
            held->nodes[i] = HeldNode{};
            hole = i;
        }
    }
}

}  // namespace

void initHeldCounts(HeldCounts* held, int64_t byteLimit) {
    *held = HeldCounts{};
    held->freeCount = -1;
    held->byteLimit = byteLimit;
}

void freeHeldCounts(HeldCounts* held) {
    if (held->nodes) freeGlobalPtr(held->nodes);
    if (held->counts) freeGlobalPtr(held->counts);
    initHeldCounts(held, held->byteLimit);
}

bool holdCounts(HeldCounts* held, OsFileHandle handle, int32_t nodeNumber,
                const CountChanges& changes, const uint8_t* data, int32_t previous) {
    if (!roomForNode(held) || !roomForCounts(held, changes.changed)) return false;
    uint32_t at = probe(*held, handle, nodeNumber);
    if (held->nodes[at].used) {  // not reached: the node was read since
        eraseAt(held, at);
        at = probe(*held, handle, nodeNumber);
    }
    HeldNode node{handle, nodeNumber, -1, previous, 1, changes.previous};
    for (int word = 0; word < 16; ++word) {
        for (uint64_t bits = changes.bits[word]; bits; bits &= bits - 1) {
            const int32_t offset = word * 64 + __builtin_ctzll(bits);
            const int32_t entry = held->freeCount;
            HeldCount& count = held->counts[entry];
            held->freeCount = count.next;
            --held->countsFree;
            count.next = node.first;
            count.offset = static_cast<int16_t>(offset);
            std::memcpy(count.bytes, data + offset, 4);
            node.first = entry;
        }
    }
    held->nodes[at] = node;
    ++held->nodesHeld;
    return true;
}

bool takeHeldCounts(HeldCounts* held, OsFileHandle handle, int32_t nodeNumber, uint8_t* data,
                    int32_t* previous, CountChanges* changes) {
    if (held->nodesHeld == 0) return false;
    const uint32_t at = probe(*held, handle, nodeNumber);
    const HeldNode& node = held->nodes[at];
    if (!node.used) return false;
    if (node.hasPrevious) {
        *previous = node.previous;
        noteCountChange(changes, -1);
    }
    for (int32_t i = node.first; i >= 0; i = held->counts[i].next) {
        const HeldCount& count = held->counts[i];
        std::memcpy(data + count.offset, count.bytes, 4);
        noteCountChange(changes, count.offset);
    }
    eraseAt(held, at);
    return true;
}

void forgetHeldCounts(HeldCounts* held, OsFileHandle handle, int32_t nodeNumber) {
    if (held->nodesHeld == 0) return;
    const uint32_t at = probe(*held, handle, nodeNumber);
    if (held->nodes[at].used) eraseAt(held, at);
}

int32_t nextHeldNode(const HeldCounts& held, OsFileHandle handle, uint32_t* position) {
    if (held.nodesHeld == 0) return -1;
    for (uint32_t i = *position; i <= held.mask; ++i) {
        if (held.nodes[i].used && held.nodes[i].handle == handle) {
            *position = i;
            return held.nodes[i].nodeNumber;
        }
    }
    *position = held.mask + 1;
    return -1;
}

void forgetFileCounts(HeldCounts* held, OsFileHandle handle) {
    uint32_t position = 0;
    for (int32_t node = nextHeldNode(*held, handle, &position); node >= 0;
         node = nextHeldNode(*held, handle, &position)) {
        eraseAt(held, position);
    }
}

}  // namespace tundril
