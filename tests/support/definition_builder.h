// Record definitions built the way the database layer builds one, for the tests, the fuzz
// targets and the benchmark: every field of reference kind 1 at an address of the caller's, then
// the indexes with their segments. Requires: the addresses outlive the definition.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "record_definition.h"

namespace quor_test {

struct FieldPlan {
    tundril::FieldType type;
    uint32_t capacity;
    const void* address;
    std::string name = "field";
};

struct IndexPlan {
    int16_t number;
    tundril::DuplicateType duplicates;
    std::vector<std::pair<int16_t, uint8_t>> segments;  // field number, order
};

// Fills a definition that initDataDef made; the first failing step is answered (the definition
// then holds what was set before it, for freeDataDef).
tundril::StatusCode buildDataDef(tundril::DataDef* def, const std::vector<FieldPlan>& fields,
                                 const std::vector<IndexPlan>& indexes);

}  // namespace quor_test
