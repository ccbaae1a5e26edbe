// Linear probing over a power-of-two table of nodes, as the slot map does; each node's counts
// lie side by side in one pool, so that a hold or a take touches one run. Both double on
// demand within the byte limit.
#include "held_counts.h"

#include <algorithm>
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

// Moves every node's run down to the start of the pool, in the order the runs lie, so that
// what takes freed lies behind them; scratch holds a position per node held.
void gatherRuns(HeldCounts* held, int32_t* scratch) {
    int32_t n = 0;
    for (uint32_t i = 0; held->nodes && i <= held->mask; ++i)
        if (held->nodes[i].used) scratch[n++] = static_cast<int32_t>(i);
    std::sort(scratch, scratch + n, [held](int32_t a, int32_t b) {
        return held->nodes[a].first < held->nodes[b].first;
    });
    int32_t end = 0;
    for (int32_t k = 0; k < n; ++k) {
        HeldNode& node = held->nodes[scratch[k]];
        if (node.first != end && node.count > 0) {
            std::memmove(held->counts + end, held->counts + node.first,
                         size_t(node.count) * sizeof(HeldCount));
        }
        node.first = end;
        end += node.count;
    }
    held->countsEnd = end;
}

// Room for this many more counts at the end of the pool: the pool grows (within the limit)
// when it would be more than half full, and the runs are gathered; at the limit they are
// gathered only while that frees an eighth of the pool, so that a full pool is not gathered
// again and again for a few counts each time.
bool roomForCounts(HeldCounts* held, int32_t needed) {
    if (held->countsEnd + needed <= held->countCapacity) return true;
    const int32_t live = held->countsHeld + needed;
    int32_t grown = held->countCapacity;
    if (live * 2 > grown) {
        grown = grown ? grown : kFirstCountPool;
        while (live * 2 > grown) grown *= 2;
        const uint32_t entries = held->nodes ? held->mask + 1 : 0;
        if (bytesFor(entries, grown) > held->byteLimit) {
            // The last growth takes what the limit leaves, so that all of it serves.
            const int64_t room =
                (held->byteLimit - bytesFor(entries, 0)) / int64_t{sizeof(HeldCount)};
            grown = static_cast<int32_t>(room < held->countCapacity ? held->countCapacity : room);
            if (live > grown - grown / 8) return false;
        }
    }
    auto* scratch = static_cast<int32_t*>(allocGlobalPtr(size_t(held->nodesHeld + 1) * 4));
    if (!scratch) return false;
    gatherRuns(held, scratch);
    freeGlobalPtr(scratch);
    if (grown > held->countCapacity) {
        auto* pool = static_cast<HeldCount*>(allocGlobalPtr(size_t(grown) * sizeof(HeldCount)));
        if (pool) {
            if (held->counts) {
                std::memcpy(pool, held->counts, size_t(held->countsEnd) * sizeof(HeldCount));
                freeGlobalPtr(held->counts);
            }
            held->counts = pool;
            held->countCapacity = grown;
        }
    }
    return held->countsEnd + needed <= held->countCapacity;
}

// Takes the entry out, shifting the entries behind it back so that no tombstones build up.
void eraseAt(HeldCounts* held, uint32_t hole) {
    held->countsHeld -= held->nodes[hole].count;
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
    HeldNode node{handle, nodeNumber, held->countsEnd, previous, 0, 1, changes.previous};
    HeldCount* run = held->counts + held->countsEnd;
    for (int word = 0; word < 16; ++word) {
        for (uint64_t bits = changes.bits[word]; bits; bits &= bits - 1) {
            const int32_t offset = word * 64 + __builtin_ctzll(bits);
            run[node.count].offset = static_cast<uint16_t>(offset);
            std::memcpy(run[node.count].bytes, data + offset, 4);
            ++node.count;
        }
    }
    held->countsEnd += node.count;
    held->countsHeld += node.count;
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
    const HeldCount* run = held->counts + node.first;
    for (int32_t i = 0; i < node.count; ++i) {
        std::memcpy(data + run[i].offset, run[i].bytes, 4);
        noteCountChange(changes, run[i].offset);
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
