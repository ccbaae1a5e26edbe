// The open-file block of one record file: the in-memory copy of the header's counters and free
// lists, the file's identity and name, its option bytes, the index table of 42 slots, the
// cursor block and the open mode. It is embedded in the database descriptor and passed first to
// every record-manager operation. The layout is shared by both database deliverables, so its
// field order is fixed. Requires: one operation at a time on the caller's thread.
#pragma once

#include <cstdint>

#include "platform.h"
#include "status.h"

namespace tundril {

struct EngineContext;

constexpr int kIndexCount = 42;     // index numbers 0 to 41
constexpr int kFreeListCount = 9;   // lists 7 and 8 are carried in the header, never used
constexpr int kFileNameRoom = 257;  // 256 characters and the terminator
constexpr int kKeyScratchSize = 256;
constexpr int32_t kMinimumExtend = 5;  // nodes the file grows by at least

// Index numbers with a fixed meaning in every file.
constexpr uint16_t kLegacyIndexTable = 0;
constexpr uint16_t kLockIndex = 1;
constexpr uint16_t kRecordNumberIndex = 2;
constexpr uint16_t kDataIndex = 3;

// IndexAttributes bits.
constexpr uint8_t kIndexCountsRecords = 0x01;
constexpr uint8_t kIndexSequentialLeaves = 0x02;
constexpr uint8_t kIndexUndecided = 0x80;  // only in memory, between reset and header load

constexpr int32_t kNoRecord = -1;  // current and locked record numbers: none

using FileState = char;
constexpr FileState kFileOpen = 'O';
constexpr FileState kFileClosed = 'C';
// What checkRecordFile answers for a missing or damaged block.
constexpr int kRecordFileDamaged = 73;

// The 24 option bytes; non-zero means on.
constexpr int kFileOptionCount = 24;
enum FileOption : int {
    kOptWriteLeavesAtOnce = 0,
    kOptWriteInternalAtOnce = 1,
    kOptWriteHeaderAlways = 2,
    kOptCommitAfterNodeWrite = 3,
    kOptFileIdHookAfterNodeWrite = 4,
    kOptCommitAfterWriteBracket = 5,
    kOptFileIdHookAfterWriteBracket = 6,
    kOptCommitAfterPreExtend = 7,
    kOptFileIdHookAfterPreExtend = 8,
    kOptPhysicalGrowth = 9,
    kOptMarkInUseAtFirstChange = 10,
    kOptTestFieldDefs = 11,
    kOptReuseRecordNumbers = 12,
    kOptRefreshSegmentDefs = 13,
    kOptKeepCursors = 14,
    kOptReleaseLockBeforeKeyOp = 15,
    kOptSharedReleaseBeforeRead = 16,
    kOptSharedRefuseLockedByOther = 17,
    kOptSharedRequireOwnLock = 18,
    kOptTestDefChecksum = 19,
    kOptTestDataChecksum = 20,
    kOptReadHint = 21,
    kOptWriteHint = 22,
    kOptFlushAfterWriteBracket = 23,
};

struct FileOptions {
    uint8_t option[kFileOptionCount];
};

// A caller's buffer for record images, attached at open: kind 1 an address, 2 a global handle.
struct RecordBufferSpec {
    uint32_t kind;
    void* buffer;
    uint32_t size;
};

// A stack of freed blocks of one size, chained through their headers' previous field.
struct FreeList {
    int32_t count;
    int32_t head;  // -1 empty
};

struct IndexSlot {
    uint8_t attributes;  // IndexAttributes
    int32_t root;        // -1 none
    int16_t height;      // levels; kept by the descent and the split, not stored
};

struct RecordFile {
    char formatLetter;  // first guard letter, 'v' or 'V'
    uint8_t hasBufferSpec;
    RecordBufferSpec bufferSpec;
    char guardA1;
    uint8_t versionMajor;
    uint8_t versionMinor;
    uint8_t inUse;
    uint8_t keyScratch[kKeyScratchSize];
    int32_t lastRecordFound;  // -1 none
    int32_t lastDataDelivered;
    int32_t lastDataLength;
    FileState state;
    char guardL;
    int32_t nodesAllocated;
    FreeList freeLists[kFreeListCount];
    char guardI;
    int32_t highWater;
    int32_t nextRecordNumber;
    int32_t recordCount;
    char guardD;
    FileIdentity identity;
    int16_t modified;
    char guardA2;
    char fileName[kFileNameRoom];
    FileOptions options;
    uint8_t recordFlag;
    int32_t changeCounter;
    int32_t currentRecord;  // -1 none
    int32_t lockedRecord;   // -1 none
    GlobalHandle cursors;
    int16_t cursorCount;
    uint8_t cursorsLocked;
    // Cursors reset without reaching their block (bit n: index n); each is cleared the next
    // time its cursor is reached, before anything reads or changes it.
    uint64_t cursorResetsDue;
    IndexSlot indexes[kIndexCount];
    int32_t userSlot;
    FileOpenMode openMode;
    uint8_t shareState;  // 0 while this process holds the file semaphore, 2 otherwise
    uint8_t readNesting;
    uint8_t writeNesting;
    char guardT;
    uint16_t lockIndexNo;
    uint16_t recordNumberIndexNo;
    uint16_t dataIndexNo;
    int32_t minimumExtend;
    char guardE;
    char byteOrderMark;
    int32_t nodeSize;
    int32_t headerConstant;
    // The node numbers from unheldFirst up to unheldEnd lay below the high-water mark at open
    // but beyond the file's end: no link read from the file leads to them (see hopLimit).
    int32_t unheldFirst;
    int32_t unheldEnd;
};

// --- Index table (no range test; the key operations test 1 to 40 before) -----------------
// The getters are inline: every descent and every count update reads them.
inline int32_t getIndexRoot(const RecordFile* file, int index) {
    return file->indexes[index].root;
}
void setIndexRoot(RecordFile* file, int index, int32_t root);
// The forms the B-tree code uses; they always answer 0.
StatusCode getIndexRoot(RecordFile* file, int index, int32_t* root, EngineContext* context);
StatusCode setIndexRoot(RecordFile* file, int index, int32_t root, EngineContext* context);
inline uint8_t getIndexAttributes(const RecordFile* file, int index) {
    return file->indexes[index].attributes;
}
void setIndexAttributes(RecordFile* file, int index, uint8_t attributes);
inline int16_t getIndexHeight(const RecordFile* file, int index) {
    return file->indexes[index].height;
}
void setIndexHeight(RecordFile* file, int index, int16_t height);
uint16_t getLockIndexNo(const RecordFile* file);
uint16_t getRecordNumberIndexNo(const RecordFile* file);
uint16_t getDataIndexNo(const RecordFile* file);
// The data index as the key operations number indexes.
inline int16_t dataIndex(const RecordFile* file) {
    return static_cast<int16_t>(file->dataIndexNo);
}
inline bool inSharedMode(const RecordFile* file) {
    return file->openMode == kOpenShared;
}
// Whether an option byte is on (non-zero).
inline bool isOptionOn(const RecordFile* file, FileOption which) {
    return file->options.option[which] != 0;
}

// --- Open-file block -------------------------------------------------------------------------
// Defaults at every open, before the header is loaded; -44 when the cursor block cannot be made.
StatusCode initRecordFile(RecordFile* file);
// kFileOpen or kFileClosed when the block is present and its guard letters hold, else
// kRecordFileDamaged.
int checkRecordFile(const RecordFile* file);
void setFileState(RecordFile* file, FileState state);

// Whether the node cache writes a node of this level at once.
bool isWriteThrough(const RecordFile* file, int16_t level);
bool isHeaderWriteDue(const RecordFile* file);
bool isInUseMarkDue(const RecordFile* file);

}  // namespace tundril
