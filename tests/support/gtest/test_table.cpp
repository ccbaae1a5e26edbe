/*
 * Builds a record definition whose fields point straight into byte vectors owned by the same
 * object, then writes and reads those vectors by field position. The constructor sizes one buffer
 * per field and passes their addresses to buildDataDef; the destructor frees the definition.
 * Setters and getters touch the bytes directly, and the byte-string pair also goes through the
 * field length kept in the definition. Numbers are written and read with the same byte order
 * argument, 0.
 */
#include "test_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "definition_builder.h"
#include "platform.h"
#include "stored_value.h"

namespace quor_test {

using namespace tundril;

TestTable::TestTable(const std::vector<TestField>& fields, const std::vector<TestIndex>& indexes) {
    initDataDef(&def_);
    buffers_.resize(fields.size());
    std::vector<FieldPlan> plans;
    for (size_t i = 0; i < fields.size(); ++i) {
        const TestField& f = fields[i];
        const uint32_t capacity =
            f.capacity ? f.capacity : static_cast<uint32_t>(fixedValueSize(f.type));
        // At least one byte is allocated even when the capacity comes out as 0, so the plan gets a
        // real address. A buffer must not be resized after this, or the address handed over would
        // dangle.
        buffers_[i].assign(capacity > 0 ? capacity : 1, 0);
        plans.push_back({f.type, capacity, buffers_[i].data(), "field" + std::to_string(i)});
    }
    std::vector<IndexPlan> indexPlans;
    for (const TestIndex& x : indexes) indexPlans.push_back({x.number, x.duplicates, x.segments});
    EXPECT_EQ(buildDataDef(&def_, plans, indexPlans), kOk);
}

TestTable::~TestTable() {
    freeDataDef(&def_);
}

uint8_t* TestTable::place(int field) const {
    // A bad field number throws: a negative one turns into a huge size_t, which at() refuses too.
    return const_cast<uint8_t*>(buffers_.at(static_cast<size_t>(field)).data());
}

void TestTable::setLong(int field, int32_t value) {
    // A failed ASSERT returns from the setter before anything is written, but the calling test
    // runs on.
    ASSERT_GE(buffers_.at(static_cast<size_t>(field)).size(), 4u);
    putLong(place(field), value, 0);
}
void TestTable::setDouble(int field, double value) {
    ASSERT_GE(buffers_.at(static_cast<size_t>(field)).size(), 8u);
    putDouble(place(field), value, 0);
}
void TestTable::setFloat(int field, float value) {
    ASSERT_GE(buffers_.at(static_cast<size_t>(field)).size(), 4u);
    putFloat(place(field), value, 0);
}
void TestTable::setDate(int field, DateValue value) {
    uint8_t* p = place(field);
    p[0] = value.day;
    p[1] = value.month;
    putShort(p + 2, value.year, 0);
}
void TestTable::setText(int field, const std::string& text) {
    // Strictly less, because the terminator needs a byte: a capacity of 31 takes 30 characters.
    ASSERT_LT(text.size(), buffers_.at(static_cast<size_t>(field)).size());
    std::memcpy(place(field), text.c_str(), text.size() + 1);
}
void TestTable::setBytes(int field, const std::vector<uint8_t>& bytes) {
    ASSERT_LE(bytes.size(), buffers_.at(static_cast<size_t>(field)).size());
    if (!bytes.empty()) std::memcpy(place(field), bytes.data(), bytes.size());
    EXPECT_EQ(
        setFieldLength(&def_, static_cast<int16_t>(field), static_cast<uint32_t>(bytes.size())),
        kOk);
}

int32_t TestTable::getLong(int field) const {
    return tundril::getLong(place(field), 0);
}
double TestTable::getDouble(int field) const {
    return tundril::getDouble(place(field), 0);
}
float TestTable::getFloat(int field) const {
    return tundril::getFloat(place(field), 0);
}
DateValue TestTable::getDate(int field) const {
    const uint8_t* p = place(field);
    return DateValue{p[0], p[1], getShort(p + 2, 0)};
}
std::string TestTable::getText(int field) const {
    const auto& b = buffers_.at(static_cast<size_t>(field));
    // The search for the terminator stops at the buffer's end, so a buffer filled by scribble
    // still gives a bounded string.
    return std::string(reinterpret_cast<const char*>(b.data()),
                       strnlen(reinterpret_cast<const char*>(b.data()), b.size()));
}
std::vector<uint8_t> TestTable::getBytes(int field) const {
    uint32_t length = 0;
    getFieldLength(&def_, static_cast<int16_t>(field), &length);
    const uint8_t* p = place(field);
    return std::vector<uint8_t>(p, p + length);
}

void TestTable::scribble(uint8_t byte) {
    // The data lengths in the definition stay as they were, so getBytes still answers as many
    // bytes as before.
    for (auto& b : buffers_) std::memset(b.data(), byte, b.size());
}

}  // namespace quor_test
