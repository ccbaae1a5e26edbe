// The selection engine: runs a list of criteria over the records of one DataDef along the
// index whose leading segments the criteria cover best, seeking once and walking in one
// direction, and collects the matches as a count, record numbers or hits with a text.
// Owns, per SelectionSet, its context, a private copy of the definition's fields and the
// result list (global memory). Requires: the engine context is locked; one run at a time.
#pragma once

#include <cstdint>

#include "criteria.h"
#include "node.h"
#include "record_definition.h"
#include "record_file.h"
#include "record_operations.h"
#include "status.h"
#include "step_direction.h"

namespace tundril {

struct EngineContext;

constexpr int kSelectionKeyRows = 50;  // segments of the walked index that are used
constexpr int kFirstListCapacity = 10;

struct SelectionHit {
    uint32_t recordNumber = 0;
    char text[kHitTextSize] = {};
};

// One per KeyDef position: how the index would be sought (covered 0: it cannot be).
struct IndexCandidate {
    int16_t covered = 0;
    FindMode mode = 0;
    StepDirection direction = 0;
};

struct SelectionContext {
    int16_t walkedIndex;
    StepDirection direction;
    int16_t keyPosition;  // of the walked index among the KeyDefs
    // The seek key: the bound segments, a high sentinel when the walk starts behind them, and
    // the end row.
    SegmentDef seekRows[kSelectionKeyRows + 2];
    // The current key's segments during the walk, and the end row.
    SegmentDef keyRows[kSelectionKeyRows + 1];
    uint8_t segmentOrder[kSelectionKeyRows];
    CriterionOperator boundOperator[kSelectionKeyRows];  // in key order (mirrored if descending)
    int16_t segmentCount;  // segments of the walked index that are used
    int16_t boundSegments;
    FindMode seekMode;
    IndexCandidate candidates[kIndexCount];
    int16_t lastOrRow;  // 1-based position of the last row joined by '|', -1 none
    int16_t rowCount;   // rows up to and including the ';' row
    uint8_t* image;     // the candidate's record image while it is loaded
    uint32_t imageLength;
    // The block the images are read into, kept from one candidate to the next and locked
    // while one is loaded, so that a candidate allocates none.
    GlobalHandle imageBlock;
    GlobalHandle fieldCopy;
    int16_t fieldCount;
    uint8_t imageLoaded;
    uint8_t sought;  // the first candidate of the run has been reached
    // The step to the candidate handed over its key into the file's key scratch area:
    // reachedKeyStatus and reachedKeyLength are then what reading the cursor's key would give.
    uint8_t keyReached;
    // Some row is tested on the key: the steps hand it over and each candidate parses it.
    uint8_t keyWanted;
    StatusCode reachedKeyStatus;
    int32_t reachedKeyLength;
    // The distinct fields that the rows name, ascending, each as the field copy mapped onto the
    // loaded image would show it; per row its entry among them (-1: a field number outside the
    // definition). Only these are located in an image, where its bytes lie.
    int16_t namedCount;
    int16_t namedField[kMaxCriterionRows];
    int16_t rowNamed[kMaxCriterionRows];
    FieldDef located[kMaxCriterionRows];
    // The pass in file order (selection_file_order.cpp): its plan, the walk's scanned count at
    // which it is due, and its note of two bits per record number below noteLimit.
    uint8_t passPlan;
    int32_t passDue;
    uint8_t* note;
    uint32_t noteLimit;
    // The last candidate was answered by the note: its record is loaded once the run ends, so
    // that the file is left as the loads of the usual path leave it.
    uint8_t replayPending;
    uint8_t replaySteppedOn;  // and the walk stepped on after it
    uint32_t replayRecord;
    // The walk along the walked index's leaves (selection_leaf_walk.cpp): a copy of the leaf
    // that holds the walk's entry, and the entry's place in it. The index's cursor is given the
    // entry only when something may look at it (cursorBehind until then); meanwhile the walk
    // follows, by size alone, the blocks its key copies would take.
    uint8_t leafWalk;        // the run may step along the copy
    uint8_t leafHeld;        // the copy holds the entry the walk stands on
    uint8_t cursorBehind;    // the cursor still names an earlier entry
    uint8_t leafWalkPaused;  // the next step goes the usual way
    uint8_t keyBlockHeld;
    uint8_t spareBlockHeld;
    size_t keyBlockSize;
    size_t spareBlockSize;
    int32_t leafNumber;
    int16_t leafSlot;
    int32_t leafOffset;
    int32_t leafLogical;
    NodeHeader leafHeader;
    int16_t leafOffsets[kNodeDataSize / 3 + 1];  // of every entry and piece (3 bytes at least)
    uint8_t leafImage[kNodeSize];
};

struct SelectionSet {
    int32_t scanned = 0;
    int32_t matched = 0;
    int32_t appended = 0;  // types 1 and 2: the entries in the list
    SelectionType type = kSelectCount;
    GlobalHandle list = nullptr;  // u32 record numbers (type 1) or SelectionHits (type 2)
    SelectionContext* context = nullptr;
    int32_t capacity = 0;
};

// Sees each candidate (every period-th one scanned); answers 0 to stop the run. Clearing
// *append keeps a matching record out of the list while it is still counted.
using SelectionProgress = uint8_t (*)(SelectionSet* set, SelectionHit* hit, uint32_t matched,
                                      uint8_t* append);

// 0, or kMemoryAllocationError with the set left without a context.
StatusCode initSelection(SelectionSet* set, SelectionType type, const DataDef* def);
// Frees what the set holds; a set without a context is left unchanged. Always 0.
StatusCode freeSelection(SelectionSet* set);

// Maxima of 0 or less mean none; a period below 1 counts as 1. A failed run keeps the counts
// and entries gathered so far.
StatusCode runSelection(RecordFile* file, DataDef* def, SelectionType type, CriteriaSpec* spec,
                        SelectionSet* set, int32_t maxScanned, int32_t maxMatched, int32_t period,
                        SelectionProgress progress, EngineContext* context);

int32_t getSelectionCount(const SelectionSet* set);
int32_t getSelectionStoredCount(const SelectionSet* set);
int32_t getSelectionScannedCount(const SelectionSet* set);
// kOutOfSelection unless 0 <= position < entries and the set holds a list.
StatusCode getSelectedRecordNumber(const SelectionSet* set, uint32_t* recordNumber,
                                   int32_t position);
StatusCode getSelectionHit(const SelectionSet* set, SelectionHit* hit, int32_t position);

// Test setting of a context: whether a run that tests no criterion on the key may read the
// records in file order first (see selection_file_order.cpp): never, where it pays (the
// default), or whenever the run allows it. The answers are the same in every case.
enum class FileOrderPass : uint8_t { kWhereItPays, kNever, kWheneverAllowed };
void setFileOrderPass(EngineContext* context, FileOrderPass pass);

// Test setting of a context: whether a run may step along its own copy of the walked index's
// leaves (see selection_leaf_walk.cpp; on from creation) or takes every step through the
// index's cursor. The answers are the same either way.
void setLeafWalk(EngineContext* context, bool on);

// Copies of one entry; kFieldNumberOutOfRange / kInvalidKeyNumber for a position outside the
// definition.
StatusCode getFieldDefEntry(const DataDef* def, int16_t position, FieldDef* field);
StatusCode getKeyDefEntry(const DataDef* def, int16_t position, KeyDef* key);

}  // namespace tundril
