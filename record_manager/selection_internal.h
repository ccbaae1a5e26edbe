// The steps of a selection run, shared by the engine's files: the choice and binding of the
// walked index, the seek and the walk, the test of a candidate and its record's loading.
// Requires: the set holds a context; the rows end with their ';' row (marked by the run).
#pragma once

#include <cstdint>

#include "btree.h"
#include "criteria.h"
#include "record_definition.h"
#include "record_file.h"
#include "record_operations.h"
#include "selection.h"
#include "status.h"

namespace tundril {

struct EngineContext;

// The caller's definition with the private field copy in place of its own field array, so
// that mapping a record never touches the caller's field values.
DataDef selectionView(const SelectionContext& selection, const DataDef* def);

// Segment positions cleared, rows counted up to ';' (at most 100), the last '|' row found.
void markCriteriaRows(SelectionContext* selection, CriterionRow* rows);
// Chooses the walked index, binds criteria values to its leading segments and builds the seek
// key. kInvalidKeyNumber for a definition without indexes.
StatusCode chooseAndBindIndex(SelectionContext* selection, const DataDef* def, CriterionRow* rows);

// The next candidate's record number: the seek at the first call, then a step in the walk
// direction. kNotFound at the end of the index.
StatusCode nextCandidate(RecordFile* file, SelectionContext* selection, uint32_t* recordNumber,
                         EngineContext* context);
// Whether the candidate matches; *endScan tells that no later entry can.
StatusCode matchCriteria(RecordFile* file, SelectionContext* selection, const DataDef* view,
                         const CriterionRow* rows, uint32_t recordNumber, bool* matched,
                         bool* endScan, EngineContext* context);
// SelectionContext::imageLoaded: no image, one read into the selection's block (locked), or
// one that the caller located where it lies (nothing to release).
constexpr uint8_t kImageNone = 0;
constexpr uint8_t kImageInBlock = 1;
constexpr uint8_t kImageInPlace = 2;

// Reads the candidate's image (once per candidate) and locates the named fields in it; answers
// what mapping the image would answer.
StatusCode loadSelectionRecord(RecordFile* file, SelectionContext* selection, const DataDef* view,
                               uint32_t recordNumber, EngineContext* context);
// The same, with the whole field copy then mapped onto the image (for hit texts).
StatusCode mapSelectionRecord(RecordFile* file, SelectionContext* selection, const DataDef* view,
                              uint32_t recordNumber, EngineContext* context);
void releaseSelectionRecord(SelectionContext* selection);

// --- Named fields (selection_fields.cpp) ---------------------------------------------------
// After the rows are marked: the fields they name and each row's entry among them, each field
// starting as the copy shows it.
void noteNamedFields(SelectionContext* selection, const DataDef* view, const CriterionRow* rows);
// Walks the image's stored values as mapRecordImage does, answering what it answers, and points
// each named field at its value (fields the image lacks at the empty value). fields: the copy,
// locked by the caller.
StatusCode locateNamedFields(SelectionContext* selection, const FieldDef* fields,
                             const uint8_t* image, int32_t imageLength,
                             const EngineContext* context);

// --- The pass in file order (selection_file_order.cpp) -------------------------------------
// Chooses, at the run's start, whether and when the pass serves the run.
void planFileOrderPass(RecordFile* file, SelectionContext* selection, SelectionType type,
                       int32_t maxScanned, int32_t maxMatched, EngineContext* context);
// Whether the note answers the candidate (the pass runs first when it is due); *matched then
// holds the answer. A failed pass leaves every candidate to the usual test.
bool noteAnswers(RecordFile* file, SelectionContext* selection, const DataDef* view,
                 const CriterionRow* rows, int32_t scanned, uint32_t recordNumber, bool* matched,
                 EngineContext* context);
// At the run's end: the note is freed, and the last candidate's record is loaded when the note
// answered it, as the usual test would have.
void endFileOrderPass(RecordFile* file, SelectionContext* selection, const DataDef* view,
                      EngineContext* context);

// --- The walk along the leaves (selection_leaf_walk.cpp) ------------------------------------
// At the run's start: whether the run may step along its own copy of the walked index's leaves.
void planLeafWalk(RecordFile* file, SelectionContext* selection, const EngineContext* context);
// Takes the walk's step (after the seek) from the copy, with what the usual step leaves in the
// file: true with *status 0 or the step's failure. False leaves the step to the usual way, the
// cursor settled first on the entry the copy stood on.
bool stepAlongLeaves(RecordFile* file, SelectionContext* selection, StatusCode* status,
                     EngineContext* context);
// Gives the cursor the entry the walk stands on, as the usual steps would have left it; the
// run's last answers stay in the file.
StatusCode settleLeafWalk(RecordFile* file, SelectionContext* selection);
// Before code outside the engine runs (a progress callback): the cursor settled, and the step
// after it goes the usual way, from whatever that code left.
StatusCode pauseLeafWalk(RecordFile* file, SelectionContext* selection);

}  // namespace tundril
