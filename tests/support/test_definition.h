// A record definition for tests: fields of chosen types, each reaching a buffer of its own
// (kind 1, machine order), and indexes of chosen segments, refreshed so that every segment
// row carries its field's key type. Setters write a field's value into its buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_order.h"
#include "record_definition.h"

namespace quor_test {

struct SegmentSpec {
    int16_t field;
    uint8_t order = tundril::kAscending;
};

struct IndexSpec {
    int16_t indexNumber;
    std::vector<SegmentSpec> segments;
    tundril::DuplicateType duplicates = tundril::kDuplicateKeys;
};

constexpr uint32_t kTestFieldCapacity = 300;

class TestDefinition {
public:
    TestDefinition(const std::vector<tundril::FieldType>& types,
                   const std::vector<IndexSpec>& indexes);
    ~TestDefinition();
    TestDefinition(const TestDefinition&) = delete;
    TestDefinition& operator=(const TestDefinition&) = delete;

    tundril::DataDef* get() { return &def_; }
    bool ok() const { return ok_; }

    void setByte(int field, uint8_t v);
    void setShort(int field, int16_t v);
    void setLong(int field, int32_t v);
    void setFloat(int field, float v);
    void setDouble(int field, double v);
    void setDate(int field, tundril::DateValue v);
    void setText(int field, const std::string& text);             // types 9, 10
    void setCounted(int field, const std::string& text);          // type 11
    void setBytes(int field, const std::vector<uint8_t>& bytes);  // types 12, 13

private:
    uint8_t* buffer(int field) { return buffers_[static_cast<size_t>(field)].data(); }

    tundril::DataDef def_;
    std::vector<std::vector<uint8_t>> buffers_;
    bool ok_ = true;
};

}  // namespace quor_test
