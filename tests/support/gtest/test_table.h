// A table definition for record tests, built the way the database layer builds one: every
// field of reference kind 1 reaching its own place in a record buffer, indexes of one or more
// segments over the fields. Values are set and read by field position in machine order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "byte_order.h"
#include "record_definition.h"

namespace quor_test {

struct TestField {
    tundril::FieldType type;
    uint32_t capacity = 0;  // 0: the size of a number or date; texts and bytes need one
};

struct TestIndex {
    int16_t number;
    tundril::DuplicateType duplicates;
    std::vector<std::pair<int16_t, uint8_t>> segments;  // field number, order
};

class TestTable {
public:
    TestTable(const std::vector<TestField>& fields, const std::vector<TestIndex>& indexes);
    ~TestTable();
    TestTable(const TestTable&) = delete;
    TestTable& operator=(const TestTable&) = delete;

    tundril::DataDef* def() { return &def_; }

    // The field's buffer must hold 4 bytes (give 16-bit fields a capacity of 4).
    void setLong(int field, int32_t value);
    void setDouble(int field, double value);
    void setFloat(int field, float value);
    void setDate(int field, tundril::DateValue value);
    void setText(int field, const std::string& text);
    void setBytes(int field, const std::vector<uint8_t>& bytes);  // also the data length

    int32_t getLong(int field) const;
    double getDouble(int field) const;
    float getFloat(int field) const;
    tundril::DateValue getDate(int field) const;
    std::string getText(int field) const;
    std::vector<uint8_t> getBytes(int field) const;  // as many as the data length says

    // Every field's buffer filled with a byte, to see what a read writes.
    void scribble(uint8_t byte);

private:
    uint8_t* place(int field) const;

    tundril::DataDef def_;
    std::vector<std::vector<uint8_t>> buffers_;
};

}  // namespace quor_test
