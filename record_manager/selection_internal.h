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
StatusCode loadSelectionRecord(RecordFile* file, SelectionContext* selection, const DataDef* view,
                               uint32_t recordNumber, EngineContext* context);
void releaseSelectionRecord(SelectionContext* selection);

}  // namespace tundril
