// The two checks of a record definition before the record manager relies on it: the whole
// definition before a record is added or rewritten, the fields alone before one is read.
// Both stop at the first fault, answer its code and leave its position in the engine context's
// validation failure (only the words that concern it). Requires: a locked engine context.
#pragma once

#include <cstdint>

#include "record_definition.h"
#include "status.h"

namespace tundril {

struct EngineContext;
struct RecordFile;

// 0, -28, -25, -22, -32, -31, -29, -30, -26. file may be none; its reserved index numbers are
// refused besides 1 to 3 and anything outside 1 to 40.
StatusCode validateDataDef(const RecordFile* file, const DataDef* def, EngineContext* context);
// refreshSegmentDefs and then validateDataDef, the same answers and changes, with each array
// locked once for both.
StatusCode refreshAndValidateDataDef(const RecordFile* file, DataDef* def, EngineContext* context);
// 0, -28, -25: references may be left for the read to allocate.
StatusCode validateFieldDefs(const DataDef* def, EngineContext* context);

StatusCode checkFieldType(FieldType type);
StatusCode checkKeyType(FieldType type);
StatusCode checkReferenceKind(const ValueSlot& value, ReferenceKind kind);
StatusCode checkReadReference(const ValueSlot& value, ReferenceKind kind, uint8_t allocate);
// fieldCount: the fields of the definition, which the row's field number must name.
StatusCode checkSegmentDef(const SegmentDef& row, int16_t fieldCount);

}  // namespace tundril
