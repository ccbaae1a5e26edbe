// Criteria of a selection run: one CriterionRow per test (field, operator, value, connector to
// the next row), the CriteriaSpec that hands them to a run, and the RangeFlags by which a
// failed comparison tells on which side of the criterion a value lies.
// Requires: a row array ends with the row whose connector is ';' within kMaxCriterionRows.
#pragma once

#include <cstdint>

#include "record_definition.h"

namespace tundril {

constexpr int kMaxCriterionRows = 100;  // rows looked at, the ';' row included
constexpr int kMaxHitFields = 50;
constexpr int kHitTextSize = 164;
constexpr int kHitTextLimit = 160;  // characters of a hit text with its terminator

using CriterionOperator = uint8_t;
constexpr CriterionOperator kOpLess = '<';
constexpr CriterionOperator kOpEqual = '=';
constexpr CriterionOperator kOpGreater = '>';
constexpr CriterionOperator kOpGreaterOrEqual = 'G';
constexpr CriterionOperator kOpLessOrEqual = 'L';
constexpr CriterionOperator kOpNotEqual = 'N';
constexpr CriterionOperator kOpContains = 'C';
constexpr CriterionOperator kOpStartsWith = 'S';

using CriterionConnector = uint8_t;
constexpr CriterionConnector kConnectLast = ';';
constexpr CriterionConnector kConnectAnd = '&';
constexpr CriterionConnector kConnectOr = '|';

// The value is in the machine's order: a byte in the first byte, 16- and 32-bit integers,
// a float, a double, eight raw bytes or a DateValue; texts, counted texts and byte strings by
// address (kind 1) or handle (kind 2).
struct CriterionRow {
    int16_t fieldNumber = 0;
    CriterionOperator op = kOpEqual;
    ValueSlot value;
    ReferenceKind referenceKind = kRefInline;
    int32_t valueLength = 0;  // byte strings (types 12, 13)
    uint8_t noCase = 0;       // byte strings compare without case when non-zero
    CriterionConnector connector = kConnectLast;
    int16_t segmentPosition = -1;  // written by the engine
};

using SelectionType = uint32_t;
constexpr SelectionType kSelectCount = 0;
constexpr SelectionType kSelectRecords = 1;
constexpr SelectionType kSelectHits = 2;

struct CriteriaSpec {
    SelectionType type = kSelectCount;  // written by the engine
    CriterionRow* rows = nullptr;
    const int16_t* hitFields = nullptr;  // ended by -1 (type 2 only)
    char separator = ' ';
};

// Filled by a failed comparison: the value lies below what '>' or 'G' asks, above what '<' or
// 'L' asks, or '=' or 'S' failed. A failed '=' on an ordered value also tells its side.
struct RangeFlags {
    uint8_t below = 0;
    uint8_t above = 0;
    uint8_t unequal = 0;
};

}  // namespace tundril
