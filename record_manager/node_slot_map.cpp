// Linear probing over a power-of-two table; an erase shifts the entries behind it back, so
// that no tombstones build up over a long run of reuses.
#include "node_slot_map.h"

#include <cstddef>

namespace tundril {

namespace {

uint32_t homeOf(const NodeSlotMap& map, OsFileHandle handle, int32_t nodeNumber) {
    return hashNodeKey(handle, nodeNumber) & map.mask;
}

bool holds(const NodeSlotEntry& entry, OsFileHandle handle, int32_t nodeNumber) {
    return entry.slot && entry.handle == handle && entry.nodeNumber == nodeNumber;
}

// The entry of the key, or the empty one where it would go; the load leaves one empty at least.
uint32_t probe(const NodeSlotMap& map, OsFileHandle handle, int32_t nodeNumber) {
    uint32_t i = homeOf(map, handle, nodeNumber);
    while (map.entries[i].slot && !holds(map.entries[i], handle, nodeNumber))
        i = (i + 1) & map.mask;
    return i;
}

}  // namespace

StatusCode createNodeSlotMap(int32_t slotCount, NodeSlotMap* map) {
    map->entries = nullptr;
    map->mask = 0;
    uint64_t count = 2;
    while (count < 2 * static_cast<uint64_t>(slotCount > 0 ? slotCount : 1)) count *= 2;
    // A table too large to address fails like any other allocation.
    const uint64_t bytes = count * sizeof(NodeSlotEntry);
    const size_t size = bytes > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(bytes);
    void* block = allocGlobalPtr(size);
    if (!block) return kMemoryAllocationError;
    map->entries = static_cast<NodeSlotEntry*>(block);  // zero-filled: every entry empty
    map->mask = static_cast<uint32_t>(count - 1);
    return kOk;
}

void freeNodeSlotMap(NodeSlotMap* map) {
    if (map->entries) freeGlobalPtr(map->entries);
    map->entries = nullptr;
    map->mask = 0;
}

GlobalHandle findNodeSlot(const NodeSlotMap& map, OsFileHandle handle, int32_t nodeNumber) {
    return map.entries[probe(map, handle, nodeNumber)].slot;
}

NodeBufferSlot* findNodeSlotAddress(const NodeSlotMap& map, OsFileHandle handle,
                                    int32_t nodeNumber) {
    return map.entries[probe(map, handle, nodeNumber)].address;
}

void putNodeSlot(NodeSlotMap* map, OsFileHandle handle, int32_t nodeNumber, GlobalHandle slot,
                 NodeBufferSlot* address) {
    map->entries[probe(*map, handle, nodeNumber)] =
        NodeSlotEntry{handle, nodeNumber, slot, address};
}

void eraseNodeSlot(NodeSlotMap* map, OsFileHandle handle, int32_t nodeNumber) {
    uint32_t hole = probe(*map, handle, nodeNumber);
    if (!map->entries[hole].slot) return;
    // An entry behind the hole moves into it unless its home lies cyclically in (hole, here].
    for (uint32_t here = (hole + 1) & map->mask; map->entries[here].slot;
         here = (here + 1) & map->mask) {
        const NodeSlotEntry& entry = map->entries[here];
        const uint32_t home = homeOf(*map, entry.handle, entry.nodeNumber);
        const uint32_t fromHole = (here - hole) & map->mask;
        const uint32_t fromHome = (here - home) & map->mask;
        if (fromHome >= fromHole) {
            map->entries[hole] = entry;
            hole = here;
        }
    }
    map->entries[hole] = NodeSlotEntry{};
}

}  // namespace tundril
