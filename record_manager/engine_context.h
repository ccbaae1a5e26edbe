// The engine context: the record manager's work area for one database, in one global handle.
// It is created once per database, locked for each operation and passed last to every working
// operation; freed when the database's files are closed. Guard bytes and a magic number let
// every lock detect a damaged, freed or foreign block. Its layout belongs to the record
// manager (engine_context_layout.h).
#pragma once

#include <cstdint>

#include "platform.h"

namespace tundril {

struct EngineContext;

// The node-cache slots of a database's context.
constexpr int32_t kDatabaseCacheSlots = 50;

// A new, unlocked context, or nullptr with nothing left allocated. slotCount must be at least 1.
GlobalHandle createEngineContext(int32_t slotCount);
// The locked context when the handle is not none and the block is intact; otherwise nullptr
// with any lock of its own undone (callers then answer kCorruptedGlobalArea).
EngineContext* lockEngineContext(GlobalHandle handle);
void unlockEngineContext(GlobalHandle handle);
// 0 intact; -1 to -18 the first wrong guard byte in layout order; -21 only the magic is wrong.
int checkEngineContext(const EngineContext* context);
// Frees the cache and the work-node buffers without writing and clears the magic; the holder
// then unlocks and frees the handle. Files must be closed before.
void freeEngineContext(EngineContext* context);

}  // namespace tundril
