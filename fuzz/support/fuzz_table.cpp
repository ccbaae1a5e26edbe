/*
 * Builds one fixed eight-field definition and fills its buffers with values computed from a record
 * number, so equal arguments give equal values. The constructor hands the address of each buffer
 * to the definition; setRecord then writes into those buffers in place and sets the lengths of the
 * note and the tag through the definition.
 */
#include "fuzz_table.h"

#include <cstdio>
#include <cstring>

#include "byte_order.h"
#include "definition_builder.h"
#include "fuzz_support.h"

namespace fuzz {

namespace {

using namespace tundril;

struct FieldLayout {
    FieldType type;
    uint32_t capacity;
};

// Entries follow the order of TableField, which indexes this array and the buffers alike.
constexpr FieldLayout kFields[kTableFieldCount] = {
    {kTypeLong, 4},     {kTypeTextNoCase, 64},  {kTypeDate, 4},   {kTypeDouble, 8},
    {kTypeMedia, 6000}, {kTypeCountedText, 40}, {kTypeUShort, 2}, {kTypeShortBytes, 255},
};

const char* const kWords[] = {"alder",  "Birch", "cedar", "Damson",  "elm",   "Fir",
                              "ginkgo", "Hazel", "iroko", "Juniper", "kauri", "Larch"};

}  // namespace

const std::vector<TableIndex>& tableIndexes() {
    static const std::vector<TableIndex> indexes = {
        {9, kUniqueKeys, true, {{kFieldId, kAscending}}},
        {10, kDuplicateKeys, true, {{kFieldName, kAscending}}},
        {11, kDuplicateKeys, false, {{kFieldBorn, kAscending}, {kFieldScore, kDescending}}},
        {12, kDuplicateKeys, true, {{kFieldCode, kAscending}, {kFieldFlags, kAscending}}},
        {13, kUniqueKeys, false, {{kFieldName, kDescending}, {kFieldId, kAscending}}},
    };
    return indexes;
}

FuzzTable::FuzzTable() {
    initDataDef(&def_);
    buffers_.resize(kTableFieldCount);
    std::vector<quor_test::FieldPlan> fields;
    for (int16_t i = 0; i < kTableFieldCount; ++i) {
        // The definition keeps this address, so the buffer must not be resized while def_ is in
        // use.
        buffers_[i].assign(kFields[i].capacity, 0);
        fields.push_back({kFields[i].type, kFields[i].capacity, buffers_[i].data()});
    }
    std::vector<quor_test::IndexPlan> plans;
    for (const TableIndex& x : tableIndexes())
        plans.push_back({x.number, x.duplicates, x.segments});
    FUZZ_CHECK(quor_test::buildDataDef(&def_, fields, plans) == kOk);
}

FuzzTable::~FuzzTable() {
    freeDataDef(&def_);
}

// The id must not be negative, because id % 12 indexes kWords. Id 25 gives the name "Birch
// cedar4", the date bytes 26 and 2 with year 1925, the code "C7" and an empty tag.
void FuzzTable::setRecord(int32_t id, uint32_t noteLength) {
    putLong(buffers_[kFieldId].data(), id, 0);
    const std::string name =
        std::string(kWords[id % 12]) + " " + kWords[(id / 12) % 12] + std::to_string(id % 7);
    std::snprintf(reinterpret_cast<char*>(buffers_[kFieldName].data()),
                  kFields[kFieldName].capacity, "%s", name.c_str());
    uint8_t* born = buffers_[kFieldBorn].data();
    // Staying at 28 or below keeps the day valid in every month.
    born[0] = static_cast<uint8_t>(1 + id % 28);
    born[1] = static_cast<uint8_t>(1 + id % 12);
    putShort(born + 2, static_cast<int16_t>(1900 + id % 120), 0);
    putDouble(buffers_[kFieldScore].data(), (id % 17) * 1.25 - 7.5, 0);
    std::vector<uint8_t>& note = buffers_[kFieldNote];
    // A longer note is cut to the buffer's 6000 bytes.
    noteLength = noteLength < note.size() ? noteLength : static_cast<uint32_t>(note.size());
    for (uint32_t k = 0; k < noteLength; ++k) note[k] = static_cast<uint8_t>('a' + (id + k) % 26);
    setFieldLength(&def_, kFieldNote, noteLength);
    const std::string code = "C" + std::to_string(id % 9);
    // Counted text has its length first and no terminator: "C7" is stored as 2, 'C', '7'.
    buffers_[kFieldCode][0] = static_cast<uint8_t>(code.size());
    std::memcpy(buffers_[kFieldCode].data() + 1, code.data(), code.size());
    putUShort(buffers_[kFieldFlags].data(), static_cast<uint16_t>(id % 4), 0);
    const uint32_t tagLength = static_cast<uint32_t>(id % 5);
    for (uint32_t k = 0; k < tagLength; ++k) buffers_[kFieldTag][k] = static_cast<uint8_t>(id + k);
    setFieldLength(&def_, kFieldTag, tagLength);
}

}  // namespace fuzz
