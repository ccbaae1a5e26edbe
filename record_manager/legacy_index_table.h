// The legacy index table: index 0 of an older file may map index numbers to roots and
// attributes through entries keyed (1, index number) with 5 data bytes (root, attribute).
// This system only reads it, at open. Requires: the engine context is locked.
#pragma once

#include "record_file.h"
#include "status.h"

namespace tundril {

struct EngineContext;

// Applies every entry of index 0 whose first key segment is 1 to the index table; entries
// naming an index outside 0 to 41 are skipped. 0 for an empty index 0; kCorruptedNode or
// kCorruptedData for a damaged tree; a read failure as the cache answers it.
StatusCode loadLegacyIndexTable(RecordFile* file, EngineContext* context);

}  // namespace tundril
