// The public header by itself: what the database layer and the Xtras reach through it, and
// that the internals stay out of reach (each name below would clash with its internal
// declaration if record_manager.h brought it in, and this file would not compile).
#include "record_manager.h"

#include <gtest/gtest.h>

namespace tundril {

struct NodeCache {};           // node_cache.h
struct NodeEntryTable {};      // node_entry_table.h
struct NodeSlotMap {};         // node_slot_map.h
struct NodeShape {};           // key_entry.h
struct DataSpec {};            // delivery.h
struct FollowingSearch {};     // btree.h
struct LeafPosition {};        // btree_support.h
struct IndexCursor {};         // index_cursor.h
struct HeaderImage {};         // file_header.h
struct RecordHeader {};        // record_image.h
int freeBlock = 0;             // free_lists.h
int setFileIoObserver = 0;     // record_file_io.h
int readOverflow = 0;          // overflow.h
int packSegment = 0;           // key_codec.h
int insertRecordKeys = 0;      // key_maintenance.h
int enterRead = 0;             // brackets.h
int takeUserSlot = 0;          // shared_mode.h
int checkArgs = 0;             // check_args.h
int loadLegacyIndexTable = 0;  // legacy_index_table.h
int stepKey = 0;               // key_operations.h (the inner forms)

}  // namespace tundril

namespace {

using namespace tundril;

TEST(RecordManagerHeader, ContextIsCreatedCheckedAndFreedThroughIt) {
    GlobalHandle handle = createEngineContext(kDatabaseCacheSlots);
    ASSERT_NE(handle, nullptr);
    EngineContext* context = lockEngineContext(handle);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(checkEngineContext(context), 0);
    freeEngineContext(context);
    unlockEngineContext(handle);
    EXPECT_EQ(lockEngineContext(handle), nullptr);
    freeGlobalHandle(handle);
}

TEST(RecordManagerHeader, FileOperationsAnswerTheirCodesThroughIt) {
    RecordFile file{};
    file.state = kFileClosed;
    EXPECT_EQ(positionRecord(&file, 9, kStepFirst, nullptr), kFileNotOpen);
}

}  // namespace
