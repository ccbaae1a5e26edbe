// The node cache's index of its slots: (OS file handle, node number) to the slot's handle and
// address, an open-addressing table in one pointer block, kept in memory only. It holds exactly
// the slots that belong to a file, so that a lookup needs no walk of the slot list.
// Requires: every key is held by one slot at most, and at most the slot count are held at once.
#pragma once

#include <cstdint>

#include "platform.h"
#include "status.h"

namespace tundril {

struct NodeBufferSlot;

// The hash of a node's key that the tables keyed by it probe from.
inline uint32_t hashNodeKey(OsFileHandle handle, int32_t nodeNumber) {
    uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)) * 0x9E3779B97F4A7C15u;
    h ^= static_cast<uint32_t>(nodeNumber);
    h *= 0xC2B2AE3D27D4EB4Fu;
    return static_cast<uint32_t>(h >> 32);
}

struct NodeSlotEntry {
    OsFileHandle handle;
    int32_t nodeNumber;
    GlobalHandle slot;        // none: the entry is empty
    NodeBufferSlot* address;  // of the slot, which the cache keeps locked
};

struct NodeSlotMap {
    NodeSlotEntry* entries;  // a pointer block, locked for its whole life
    uint32_t mask;           // entry count - 1; the count is a power of two
};

// Room for slotCount keys at half load or less; -44 (nothing kept) when it cannot be allocated.
StatusCode createNodeSlotMap(int32_t slotCount, NodeSlotMap* map);
void freeNodeSlotMap(NodeSlotMap* map);

// The slot that holds the key, or none; the address form answers what was put with it.
GlobalHandle findNodeSlot(const NodeSlotMap& map, OsFileHandle handle, int32_t nodeNumber);
NodeBufferSlot* findNodeSlotAddress(const NodeSlotMap& map, OsFileHandle handle,
                                    int32_t nodeNumber);
// Sets the key's slot, adding the key when it is not there.
void putNodeSlot(NodeSlotMap* map, OsFileHandle handle, int32_t nodeNumber, GlobalHandle slot,
                 NodeBufferSlot* address = nullptr);
// Takes the key out; a key that is not there is left so.
void eraseNodeSlot(NodeSlotMap* map, OsFileHandle handle, int32_t nodeNumber);

}  // namespace tundril
