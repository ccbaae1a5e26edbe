#include "node_entry_table.h"

#include "key_entry.h"

namespace tundril {

void buildEntryTable(const uint8_t* data, int16_t level, uint16_t entryCount, int32_t usedBytes,
                     bool counted, NodeEntryTable* table) {
    table->valid = 0;
    if (entryCount > kEntryTableCapacity) return;
    const bool counts = level > 0 && counted;
    if (counts && entryCount > kMaxCountedEntries) return;
    table->counted = counts ? 1 : 0;
    table->level = level;
    table->entryCount = entryCount;
    table->usedBytes = usedBytes;
    int32_t position = 0;
    uint32_t countsBefore = 0;
    uint16_t keys = 0;
    for (uint16_t i = 0; i < entryCount; ++i) {
        const uint8_t* e = data + position;
        table->offset[i] = static_cast<uint16_t>(position);
        if (counts) {
            table->childCountsBefore[i] = countsBefore;
            countsBefore += static_cast<uint32_t>(entryChildCount(e));
        } else if (level == 0 && isKeyEntry(e)) {
            table->keySlot[keys++] = i;
        }
        position += entryLength(e);
    }
    table->offset[entryCount] = static_cast<uint16_t>(position);
    if (counts) table->childCountsBefore[entryCount] = countsBefore;
    table->keyCount = keys;
    table->valid = 1;
}

}  // namespace tundril
