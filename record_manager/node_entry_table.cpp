#include "node_entry_table.h"

namespace tundril {

void finishEntryTable(NodeEntryTable* table, uint16_t entryCount, int32_t usedBytes) {
    table->valid = 0;
    if (entryCount > kEntryTableCapacity) return;
    if (table->counted && entryCount > kMaxCountedEntries) return;
    table->entryCount = entryCount;
    table->usedBytes = usedBytes;
    // The entries of a node that passed fill its used bytes exactly.
    table->offset[entryCount] = static_cast<uint16_t>(usedBytes);
    table->valid = 1;
}

}  // namespace tundril
