// The layout of the engine context, for the record manager's own code: the node cache with its
// slots and images and the four work-node buffers; the scratch areas of the B-tree, the
// descent path, the byte-order flags of the codecs, the user key type hooks and the position
// of the last definition-validation failure; the blocks the context lends to one operation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine_context.h"
#include "node_cache.h"
#include "platform.h"

namespace tundril {

constexpr int32_t kWideWorkNodeSize = 3 * kNodeSize;  // work node 1 holds a node being split
constexpr int32_t kBlockBufferSize = 1024;
constexpr int32_t kEntryScratchSize = 2 * kNodeDataSize;  // 1,996
constexpr int kDescentPathLength = 100;
constexpr int kGuardCount = 18;

// The operations of a user-defined key type (field type 15); consulted only when installed.
using UserCopyValue = void (*)(void* destination, const void* source);
using UserValueSize = int32_t (*)(const void* value);
using UserEmptySize = int32_t (*)();
using UserWriteEmpty = void (*)(void* buffer);
using UserCompareValues = int (*)(const void* a, const void* b);

struct UserKeyType {
    uint8_t installed;
    UserCopyValue copyValue;  // packs and unpacks alike
    UserValueSize valueSize;
    UserEmptySize emptySize;
    UserWriteEmpty writeEmpty;
    UserCompareValues compareValues;  // negative, 0, positive
};

// Where the last definition check failed; each failure writes only the words it concerns.
struct ValidationFailure {
    int16_t fieldPosition;
    int16_t indexPosition;
    int16_t segmentPosition;
};

struct EngineContext {
    uint8_t guard1;
    uint32_t magic;
    uint8_t guard2;
    NodeCache nodeCache;
    Node workNode1;  // 3,072-byte buffer
    uint8_t guard3;
    Node workNode2;
    uint8_t guard4;
    Node workNode3;
    uint8_t guard5;
    Node workNode4;  // root creation builds the new root here
    uint8_t guard6;
    uint8_t blockBuffer[kBlockBufferSize];  // headers of blocks read and written outside the cache
    uint8_t guard7;
    uint8_t entryScratch1[kEntryScratchSize];  // search, insert and found entries
    uint8_t guard8;
    uint8_t entryScratch2[kEntryScratchSize];  // second separator of a three-way split
    uint8_t guard9;
    uint8_t entryScratch3[kEntryScratchSize];  // load of the legacy index table
    int32_t descentPath[kDescentPathLength];   // by node level; -1 above the root's level
    uint8_t guard10;
    uint8_t guard11;
    int32_t lastOverflowStart;  // first block of the overflow chain written last
    uint8_t guard12;
    UserKeyType userKeyType;
    uint8_t guard13;
    uint8_t guard14;
    ValidationFailure validationFailure;
    uint8_t guard15;
    // Byte-order flags, 1 (swap to big-endian stored order) at creation.
    uint8_t swapEntryKeys;      // keys handed to the entry builder
    uint8_t swapCompareFirst;   // first operand of an entry-key comparison
    uint8_t swapCompareSecond;  // second operand
    uint8_t swapRecordPack;     // record image packer
    uint8_t swapRecordUnpack;   // record image unpacker
    uint8_t guard16;
    uint8_t guard17;
    uint8_t guard18;
    // Blocks that record images use when the file has no attached record buffer, one for the
    // image read and one for the image packed: kept from one operation to the next and grown
    // to the largest image yet (none until the first), so that an operation allocates none.
    // A busy block is not lent twice; the other user takes a block of its own.
    GlobalHandle imageReadBlock;
    GlobalHandle imagePackBlock;
    uint8_t imageReadBusy;
    uint8_t imagePackBusy;
    // Key maintenance lends its blocks in the same way: the address table of a stored image
    // and the rows of an image key.
    GlobalHandle fieldTableBlock;
    GlobalHandle imageKeyBlock;
    uint8_t fieldTableBusy;
    uint8_t imageKeyBusy;
    // The lent blocks stay locked from their first loan to the context's end: their addresses
    // (none until locked) and sizes as the system gave them.
    uint8_t* imagePackBytes;
    uint8_t* fieldTableBytes;
    uint8_t* imageKeyBytes;
    size_t imagePackSize;
    size_t fieldTableSize;
    size_t imageKeySize;
    // A test setting, a FileOrderPass (selection.h), kWhereItPays (0) from creation: the
    // context's own, so a test sets it for one fixture.
    uint8_t fileOrderPass;
    // A test setting (selection.h, setLeafWalk): non-zero when a selection takes every step
    // through the walked index's cursor; 0 from creation.
    uint8_t leafWalkOff;
};

// Lends one of the context's kept blocks to one user: locked, grown to at least size bytes, the
// first size bytes zero as in a new block, and *busy set. nullptr when it is lent already or
// cannot be had; the user then takes a block of its own. giveBackContextBlock ends the loan and
// leaves the block locked for the next. bytes and blockSize are the block's kept address and
// size beside it in the context.
uint8_t* lendContextBlock(GlobalHandle* block, uint8_t** bytes, size_t* blockSize, uint8_t* busy,
                          size_t size);
void giveBackContextBlock(uint8_t* busy);

}  // namespace tundril
