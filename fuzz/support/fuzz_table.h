// The table of the record files that the file target opens and the corpus maker writes, built
// the way the database layer builds one: every field of reference kind 1 reaching its own
// buffer, indexes of one or two segments over the fields, some of them counting records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record_definition.h"

namespace fuzz {

enum TableField : int16_t {
    kFieldId,     // 4, unique index 9
    kFieldName,   // 10, index 10; descending with the id in unique index 13
    kFieldBorn,   // 14, with the score descending in index 11
    kFieldScore,  // 7
    kFieldNote,   // 13, long data in overflow chains
    kFieldCode,   // 11, with the flags in index 12
    kFieldFlags,  // 3
    kFieldTag,    // 12
    kTableFieldCount
};

struct TableIndex {
    int16_t number;
    tundril::DuplicateType duplicates;
    bool countsRecords;
    std::vector<std::pair<int16_t, uint8_t>> segments;  // field, order
};
const std::vector<TableIndex>& tableIndexes();

class FuzzTable {
public:
    FuzzTable();
    ~FuzzTable();
    FuzzTable(const FuzzTable&) = delete;
    FuzzTable& operator=(const FuzzTable&) = delete;

    tundril::DataDef* def() { return &def_; }

    // The values of one made-up record, from its number and the length of its note.
    void setRecord(int32_t id, uint32_t noteLength);

private:
    tundril::DataDef def_;
    std::vector<std::vector<uint8_t>> buffers_;
};

}  // namespace fuzz
