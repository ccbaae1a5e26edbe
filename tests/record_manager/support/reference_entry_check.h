// The node entry check and entry table fill as they were before the check walk was specialized
// by node shape, kept as the oracle that the randomized comparison holds the engine's check to.
// Requires: the same as checkNodeEntries (data holds used bytes; table, when given, is writable).
#pragma once

#include <cstdint>

#include "key_entry.h"
#include "node_entry_table.h"

namespace quor_test {

tundril::StatusCode referenceCheckNodeEntries(const uint8_t* data, int32_t used, int32_t count,
                                              const tundril::NodeShape& shape,
                                              tundril::EngineContext* context,
                                              tundril::NodeEntryTable* table = nullptr);

}  // namespace quor_test
