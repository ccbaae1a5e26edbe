/*
 * Asserts that two runs of the same work left equal entry tables and equal node caches. The cache
 * comparison walks both slot lists in step from their heads and hands the table of each marked
 * slot to the table comparison. The first mismatch ends the function it occurs in, so later lines
 * may rely on what earlier ones found equal, such as the counts that bound the loops.
 */
#include "cache_comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace quor_test {

using namespace tundril;

void expectSameEntryTable(const NodeEntryTable& a, const NodeEntryTable& b) {
    ASSERT_EQ(a.valid, b.valid);
    // Both are invalid here, so their remaining fields carry no meaning and may differ.
    if (!a.valid) return;
    ASSERT_EQ(a.level, b.level);
    ASSERT_EQ(a.counted, b.counted);
    ASSERT_EQ(a.entryCount, b.entryCount);
    ASSERT_EQ(a.usedBytes, b.usedBytes);
    // The bound is inclusive because the table also holds the offset just past the last entry: 3
    // entries have 4 offsets.
    for (int32_t i = 0; i <= a.entryCount; ++i) ASSERT_EQ(a.offset[i], b.offset[i]) << i;
    if (a.counted) {
        for (int32_t i = 0; i <= a.entryCount; ++i) {
            ASSERT_EQ(a.childCountsBefore[i], b.childCountsBefore[i]) << i;
        }
    } else if (a.level == 0) {
        ASSERT_EQ(a.keyCount, b.keyCount);
        for (int32_t k = 0; k < a.keyCount; ++k) ASSERT_EQ(a.keySlot[k], b.keySlot[k]) << k;
    }
}

void expectSameCaches(const RecordFile* fileA, const NodeCache& a, const RecordFile* fileB,
                      const NodeCache& b) {
    ASSERT_EQ(a.slotCount, b.slotCount);
    const NodeBufferSlot* sa = a.headSlot;
    const NodeBufferSlot* sb = b.headSlot;
    for (int32_t i = 0; i < a.slotCount; ++i, sa = sa->nextSlot, sb = sb->nextSlot) {
        // Guards the dereferences below when a list ends before slotCount slots.
        ASSERT_TRUE(sa && sb);
        SCOPED_TRACE("slot " + std::to_string(i) + ", node " + std::to_string(sa->nodeNumber));
        ASSERT_EQ(sa->nodeNumber, sb->nodeNumber);
        // The two files have handles of their own, so what must agree is whether each slot belongs
        // to its own run's file.
        ASSERT_EQ(sa->handle == fileA->identity.handle, sb->handle == fileB->identity.handle);
        ASSERT_EQ(sa->dirty, sb->dirty);
        // The numbers are equal by now, so this skips slots empty on both sides, whose header and
        // image mean nothing.
        if (sa->nodeNumber == kNoNode) continue;
        const NodeHeader& ha = sa->header;
        const NodeHeader& hb = sb->header;
        ASSERT_EQ(ha.indexNumber, hb.indexNumber);
        ASSERT_EQ(ha.level, hb.level);
        ASSERT_EQ(ha.next, hb.next);
        ASSERT_EQ(ha.previous, hb.previous);
        ASSERT_EQ(ha.entryCount, hb.entryCount);
        ASSERT_EQ(ha.usedBytes, hb.usedBytes);
        ASSERT_EQ(ha.blockSize, hb.blockSize);
        ASSERT_EQ(ha.firstChild, hb.firstChild);
        // The image's first 26 bytes are packed from the header only when the slot is written.
        ASSERT_TRUE(std::equal(sa->imageBytes + kNodeHeaderSize, sa->imageBytes + kNodeSize,
                               sb->imageBytes + kNodeHeaderSize));
        ASSERT_EQ(sa->checkMark.valid, sb->checkMark.valid);
        if (!sa->checkMark.valid) continue;
        ASSERT_EQ(sa->checkMark.counted, sb->checkMark.counted);
        ASSERT_EQ(sa->checkMark.userKeys, sb->checkMark.userKeys);
        ASSERT_EQ(sa->checkMark.maxOverflowBytes, sb->checkMark.maxOverflowBytes);
        // A fatal failure in the helper returns only from the helper; the macro stops this loop as
        // well.
        ASSERT_NO_FATAL_FAILURE(expectSameEntryTable(sa->entryTable, sb->entryTable));
    }
}

}  // namespace quor_test
