// The text of a selection hit: chosen fields of a matching record, formatted one after
// another with a separator, at most 159 characters and a terminator.
// Requires: the fields reach stored values (a FieldDef copy mapped onto the record's image).
#pragma once

#include <cstdint>

#include "criteria.h"
#include "record_definition.h"
#include "status.h"

namespace tundril {

// Caller word of a byte field shown as a check mark.
constexpr uint32_t kCheckMarkWord = 66;

// Writes the field's text at destination and answers 0, or writes nothing and answers -1
// when used (characters already used, the terminator's place included) and the text, or the
// room its type reserves, reach the hit text's limit.
int formatFieldText(char* destination, const FieldDef& field, int32_t used);

// Writes the hit text of the record that def's fields reach into destination (kHitTextSize
// bytes): the fields of spec's list, up to kMaxHitFields, ended by -1. kFieldNumberOutOfRange
// for a field number the definition lacks; the text then holds the fields before it.
StatusCode buildHitText(char* destination, const DataDef* def, const CriteriaSpec& spec);

}  // namespace tundril
