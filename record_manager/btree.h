// The B-tree of one index of a record file: search by key and record number, the four moves,
// data delivery, positioning by logical record number in counted indexes, inserts with
// two- and three-way splits, and deletes that leave separators and empty leaves in place.
// Requires: the engine context is locked; the caller holds the read or write bracket. Every
// function answers the vocabulary of searches (0, 1, 2, 3, 4) or a negative StatusCode.
#pragma once

#include <cstdint>

#include "delivery.h"
#include "record_definition.h"
#include "status.h"
#include "step_direction.h"

namespace tundril {

struct EngineContext;
struct Node;
struct InsertedEntry;
struct RecordFile;

// Comparison results: how a node's entry stands against the search entry.
constexpr uint16_t kCompareEqual = 0;
constexpr uint16_t kCompareGreater = 2;
constexpr uint16_t kCompareLess = 3;

// The descent path holds one node per level and -1 above the root, so a root lies at level
// 0 to kMaxRootLevel.
constexpr int16_t kDescentPathSlots = 100;
constexpr int16_t kMaxRootLevel = kDescentPathSlots - 2;

// --- Ordering (btree_order.cpp) ---------------------------------------------------------------
// -1 (all bits set) sorts below every other record number; the rest compare signed.
uint16_t compareRecordNumbers(uint32_t entrys, uint32_t searchs);
// 0 equal keys (*tie: the record numbers' comparison), 2 the entry is greater, 3 it is less.
uint16_t compareEntryKey(const uint8_t* entry, const uint8_t* search, uint16_t* tie,
                         EngineContext* context);

// --- Descent and search (btree_search.cpp, btree_sequential.cpp) ------------------------------
// Reads a node of the tree through the cache and accepts it only when it is a node of this
// index below the high-water mark, with a sound header and sound entries.
StatusCode readTreeNode(RecordFile* file, int16_t index, int32_t number, Node* node,
                        EngineContext* context);
// A second search entry that findLeaf takes along while it chooses the same children as the
// first: sameLeaf says whether it did so down to the leaf, where the rest is its scanLeaf answer.
struct FollowingSearch {
    const uint8_t* search = nullptr;
    bool sameLeaf = false;
    StatusCode result = 0;
    int16_t slot = 0;
    int32_t offset = 0;
    int32_t logical = 0;
    uint16_t tie = 0;
};

// 0, 2 or 4 at the leaf; -20 for an empty index. Fills the descent path and the index height.
StatusCode findLeaf(RecordFile* file, int16_t index, const uint8_t* search, Node* node,
                    int32_t* leafNumber, int16_t* slot, int32_t* offset, int32_t* logical,
                    uint16_t* tie, EngineContext* context, FollowingSearch* follower = nullptr);
// The child of an internal node whose subtree holds the search entry, and the leaf slot where
// it belongs. Both halve their range through the entry table of the node's slot when it has
// one, and answer exactly what the walk from the first entry (the Linear forms) answers.
int32_t chooseChild(const Node* node, const uint8_t* search, int32_t* logical, StatusCode* error,
                    uint8_t attributes, EngineContext* context);
StatusCode scanLeaf(const Node* leaf, const uint8_t* search, int16_t* slot, int32_t* offset,
                    int32_t* logical, uint16_t* tie, EngineContext* context);
int32_t chooseChildLinear(const Node* node, const uint8_t* search, int32_t* logical,
                          StatusCode* error, uint8_t attributes, EngineContext* context);
StatusCode scanLeafLinear(const Node* leaf, const uint8_t* search, int16_t* slot, int32_t* offset,
                          int32_t* logical, uint16_t* tie, EngineContext* context);
// Positions the index's cursor on the first entry at or after the key and record number and
// delivers its data: 0 (tie says whether the record number is the same), 2, 4.
StatusCode searchAndRead(RecordFile* file, int16_t index, const SegmentDef* rows,
                         uint32_t recordNumber, DataSpec* spec, uint16_t* tie,
                         EngineContext* context, uint8_t* scratch);
// The search entry of the cursor's saved key and record number; -21 (the entry is built all
// the same) when the cursor holds no record, -53 when the cursor block cannot be locked.
StatusCode cursorSearchEntry(RecordFile* file, int16_t index, uint8_t* destination);

// --- Moves and delivery (btree_navigation.cpp, btree_delivery.cpp) ---------------------------
StatusCode stepIndex(RecordFile* file, int16_t index, DataSpec* spec, StepDirection direction,
                     EngineContext* context);
// Where a step from the cursor's place also hands over the key it made current, as
// getCursorKey would then give it: taken says it did (a step by key from a cursor without a
// place leaves it unset); status is getCursorKey's answer and length the bytes in buffer.
struct ReachedKey {
    uint8_t* buffer = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;
    StatusCode status = kOk;
    bool taken = false;
};
StatusCode stepNext(RecordFile* file, int16_t index, DataSpec* spec, EngineContext* context,
                    ReachedKey* reached = nullptr);
StatusCode stepPrevious(RecordFile* file, int16_t index, DataSpec* spec, EngineContext* context,
                        ReachedKey* reached = nullptr);
StatusCode stepFirst(RecordFile* file, int16_t index, DataSpec* spec, EngineContext* context);
StatusCode stepLast(RecordFile* file, int16_t index, DataSpec* spec, EngineContext* context);
// From a slot (or from the end of a leaf) to the next or previous key entry, across empty
// leaves; 4 when there is none. The node receives the leaves read; a damaged chain is -16.
StatusCode nextKeyEntry(RecordFile* file, Node* node, int32_t* number, int16_t* slot,
                        int32_t* offset, EngineContext* context);
StatusCode previousKeyEntry(RecordFile* file, Node* node, int32_t* number, int16_t* slot,
                            int32_t* offset, EngineContext* context);
// The entry right after a slot: in the node, or first in the next non-empty leaf (-14 none).
StatusCode nextPiece(RecordFile* file, Node* node, int32_t* number, int16_t slot, int32_t* offset,
                     EngineContext* context);
StatusCode readEntryData(RecordFile* file, Node* node, int32_t number, int16_t slot, int32_t offset,
                         DataSpec* spec, EngineContext* context);
// Counted indexes: the entry of a 1-based logical number, 4 when there is none.
StatusCode gotoLogicalKey(RecordFile* file, int16_t index, int32_t logical, DataSpec* spec,
                          EngineContext* context);

// --- Insert and split (btree_root.cpp, btree_insert.cpp, btree_split.cpp) --------------------
// The first root of an empty index: an empty leaf in a new node, taken from the free lists or
// the high-water mark; an undecided index then counts records unless it is a reserved one.
StatusCode createRoot(RecordFile* file, int index, EngineContext* context);
StatusCode insertKeyEntry(RecordFile* file, int16_t index, const SegmentDef* rows,
                          uint32_t recordNumber, const void* data, int32_t dataLength,
                          DuplicateType duplicates, EngineContext* context);
StatusCode insertOrReplaceEntry(RecordFile* file, int16_t index, const SegmentDef* rows,
                                uint32_t recordNumber, const void* data, int32_t dataLength,
                                EngineContext* context, uint8_t* scratch);
// The entry goes into the leaf copy in first at offset; nodes that no longer fit are split
// up the descent path of the last findLeaf. leafCount: the leaf's key entries with the new one,
// -1 when they are to be counted. inserted, when given, describes the entry for a leaf stored
// without a split (writeNode).
StatusCode insertEntry(RecordFile* file, int16_t index, int32_t offset, Node* first, Node* second,
                       Node* third, uint8_t* entry, const uint8_t* overflowData,
                       int32_t overflowBytes, int32_t leafNumber, int32_t leafCount,
                       EngineContext* context, const InsertedEntry* inserted = nullptr);
StatusCode findChildSlot(int32_t child, const Node* parent, int16_t* slot, int32_t* offset);
// These two answer -53 when the node's buffer cannot be locked, having changed nothing.
StatusCode insertBytes(int32_t offset, const uint8_t* bytes, int16_t length, Node* node);
StatusCode setChildAt(int16_t entryIndex, int32_t child, Node* node);
// The parent of the node at this level, read into node; above the root, a new root. image,
// where given, receives the image of the slot a parent was read from (nullptr for a new root).
int32_t parentForSplit(RecordFile* file, int16_t index, int16_t level, Node* node,
                       StatusCode* error, EngineContext* context, GlobalHandle* image = nullptr);

// The plan of a split of an over-full node into two or three parts: the left part stays in
// the node, the middle and right parts go into the two given nodes. Answers 2, 3 or failure.
constexpr int16_t kSplitFailed = -1;
int16_t planSplit(Node* full, Node* middle, Node* right);

// --- Record counts (btree_counts.cpp) ---------------------------------------------------------
// Leaves: key entries; internal nodes: the counts of their children, a high key left out.
int32_t nodeRecordCount(const Node* node, StatusCode* error);
// -53 when the node's buffer cannot be locked, having changed nothing.
StatusCode setCountAt(int16_t entryIndex, int32_t count, Node* node);
StatusCode setChildCount(Node* parent, int32_t child, int32_t count);
// Counted indexes, after the node at level was stored with count records: each parent up the
// descent path stores the count of the child below it and hands its own count to the next.
StatusCode storeCountsUpward(RecordFile* file, int16_t index, int32_t count, int32_t number,
                             int16_t level, EngineContext* context);
StatusCode propagateDeleteCounts(RecordFile* file, int16_t index, const Node* leaf,
                                 int32_t leafNumber, EngineContext* context);

// --- Delete (btree_delete.cpp) ----------------------------------------------------------------
// 0 deleted; 1 the key is present only for other record numbers; 2 or 4 absent.
StatusCode deleteKeyEntry(RecordFile* file, int16_t index, const SegmentDef* rows,
                          uint32_t recordNumber, EngineContext* context);
StatusCode deleteCursorEntry(RecordFile* file, int16_t index, EngineContext* context);
StatusCode deleteEntry(RecordFile* file, int16_t index, const uint8_t* search,
                       EngineContext* context);
// deleteKeyEntry of the record number's entry in an index whose entries carry no key, which a
// search has just read: where that search left the index's cursor in an index that keeps no
// counts, its leaf alone is searched again.
StatusCode deleteReadEntry(RecordFile* file, int16_t index, uint32_t recordNumber,
                           EngineContext* context);
StatusCode removeEntry(RecordFile* file, Node* node, int32_t number, int16_t slot, int32_t offset,
                       EngineContext* context);
StatusCode removeBytes(uint8_t* entry, Node* node);
// The cursor's entry gets new data (removed and inserted again); 4 when it is gone.
StatusCode replaceCurrentData(RecordFile* file, int16_t index, const void* data, int32_t dataLength,
                              EngineContext* context);
// In an index that keeps no counts and whose entries carry no key, the entry of the record
// number gets new data: removed as deleteKeyEntry removes it and inserted as insertKeyEntry
// with duplicates allowed then inserts it (splits included), with one descent instead of their
// two: the removal changes no internal node, so the insertion's descent takes the same path to
// the same leaf. Only for an entry without a piece or an overflow chain, outside shared mode.
// *stage says how far it came; the answer is the failing step's.
enum class LeafReplaceStage : uint8_t {
    kNotTried,        // nothing changed (slot patching off, shared mode): delete and insert
    kRemovalFailed,   // as a failed deleteKeyEntry
    kInsertionFailed, // the entry is gone, as a failed insertKeyEntry after its deletion
    kReplaced,
};
StatusCode replaceEntryInLeaf(RecordFile* file, int16_t index, uint32_t recordNumber,
                              const void* data, int32_t dataLength, LeafReplaceStage* stage,
                              EngineContext* context);

}  // namespace tundril
