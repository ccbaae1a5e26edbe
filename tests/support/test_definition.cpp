/*
 * Sets up a record definition over one buffer per field, with setters that write values straight
 * into those buffers. The constructor turns the types and index specs into plans, builds the
 * definition from them and refreshes its segment rows. The outcome is kept for ok() instead of
 * being asserted, so a test has to check it.
 */
#include "test_definition.h"

#include <cstring>

#include "definition_builder.h"

namespace quor_test {

using namespace tundril;

TestDefinition::TestDefinition(const std::vector<FieldType>& types,
                               const std::vector<IndexSpec>& indexes)
    : buffers_(types.size(), std::vector<uint8_t>(kTestFieldCapacity + 8)) {
    // The buffers already exist here, 308 bytes each for a stated capacity of 300, and must keep
    // their addresses.
    initDataDef(&def_);
    std::vector<FieldPlan> fields;
    for (size_t i = 0; i < types.size(); ++i)
        fields.push_back({types[i], kTestFieldCapacity, buffers_[i].data()});
    std::vector<IndexPlan> plans;
    for (const IndexSpec& index : indexes) {
        IndexPlan plan{index.indexNumber, index.duplicates, {}};
        for (const SegmentSpec& segment : index.segments)
            plan.segments.emplace_back(segment.field, segment.order);
        plans.push_back(plan);
    }
    // The refresh runs only on a definition that was built.
    ok_ = buildDataDef(&def_, fields, plans) == kOk && refreshSegmentDefs(&def_) == kOk;
}

TestDefinition::~TestDefinition() {
    freeDataDef(&def_);
}

void TestDefinition::setByte(int field, uint8_t v) {
    buffer(field)[0] = v;
}
void TestDefinition::setShort(int field, int16_t v) {
    putShort(buffer(field), v, 0);
}
void TestDefinition::setLong(int field, int32_t v) {
    putLong(buffer(field), v, 0);
}
void TestDefinition::setFloat(int field, float v) {
    putFloat(buffer(field), v, 0);
}
void TestDefinition::setDouble(int field, double v) {
    putDouble(buffer(field), v, 0);
}
void TestDefinition::setDate(int field, DateValue v) {
    uint8_t* b = buffer(field);
    b[0] = v.day;
    b[1] = v.month;
    putShort(b + 2, v.year, 0);
}
void TestDefinition::setText(int field, const std::string& text) {
    std::memcpy(buffer(field), text.c_str(), text.size() + 1);
}
void TestDefinition::setCounted(int field, const std::string& text) {
    // "abc" is stored as 3, 'a', 'b', 'c' without a terminator; one length byte can count to 255.
    buffer(field)[0] = static_cast<uint8_t>(text.size());
    std::memcpy(buffer(field) + 1, text.data(), text.size());
}
void TestDefinition::setBytes(int field, const std::vector<uint8_t>& bytes) {
    // An empty vector may have a null data(), so the copy is skipped, but the length is still set
    // to 0.
    if (!bytes.empty()) std::memcpy(buffer(field), bytes.data(), bytes.size());
    setFieldLength(&def_, static_cast<int16_t>(field), static_cast<uint32_t>(bytes.size()));
}

}  // namespace quor_test
