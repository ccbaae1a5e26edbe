// Walks along a system index of the catalogue: the caller fills the bound scratch record with
// the leading names of a run (empty texts for the rest), starts the walk there and steps until
// the leading name changes or the index ends.
// Requires: the engine context is locked and the definition is bound to its scratch record.
#pragma once

#include <cstdint>

#include "database_status.h"
#include "record_manager.h"

namespace quordb {

// One walk along a system index: where it runs, and the steps it took, so that a cycle of a
// damaged file's leaves ends it instead of running on.
struct CatalogueWalk {
    tundril::RecordFile* file;
    int16_t index;
    tundril::DataDef* def;
    tundril::EngineContext* context;
    int64_t steps = 0;
};

// Positions on the first record at or after the scratch record's key and reads it: 0, or
// kInvalidSystemTable when the search finds no starting point, or the read's code.
StatusCode startCatalogueWalk(CatalogueWalk* walk);
// Steps to the next record and reads it: 0, kNotFound at the end of the index (the walk's
// normal end), kCorruptedNode after more steps than the file can hold entries, or the step's
// or read's code.
StatusCode stepCatalogueWalk(CatalogueWalk* walk);

// Names compare without case throughout the catalogue.
inline bool sameName(const char* a, const char* b) {
    return tundril::compareTextNoCase(a, b) == 0;
}

// Copies a catalogue name into a slot of size bytes, cut to fit.
void copyName(char* slot, int size, const char* name);

}  // namespace quordb
