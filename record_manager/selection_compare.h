// The test of one criterion row against one field value of a candidate record: the value
// comes from a record image (stored order) or from a segment of the current index key; the
// criterion's value is in the machine's order. A failed test tells its side through the
// RangeFlags, which the selection engine uses to end a walk early.
// Requires: the field side reaches a whole stored value (a mapped image or a parsed key).
#pragma once

#include <cstdint>

#include "byte_order.h"
#include "criteria.h"
#include "record_definition.h"
#include "referenced_value.h"

namespace tundril {

// 1 when the value satisfies the row, 0 when not (flags cleared first, then set as the
// operator says). Types outside 1 to 14 never satisfy a row; a criterion of a text or byte
// type without an address never does either. A field without an address compares as the
// empty value of its type.
uint8_t compareFieldValue(const FieldDef& field, const CriterionRow& row, RangeFlags* flags);

// Whether no text that sorts at or after the field's value in its key order (types 9 and 10)
// can satisfy the row's 'S': the value's primary weights, cut to as many as the criterion
// has, already sort above the criterion's. Every other row and type answers false.
bool startsWithPassedBy(const FieldDef& field, const CriterionRow& row);

// The stored bytes that a field reaches, or the empty stored value when it reaches none (a
// field that a mapped image lacks, or a type without an inline form left in the slot itself).
const uint8_t* storedBytesOrEmpty(const FieldDef& field, const ReferencedBytes& access);

// By year, then month, then day: negative, 0 or positive.
int compareDateValues(const DateValue& a, const DateValue& b);

}  // namespace tundril
