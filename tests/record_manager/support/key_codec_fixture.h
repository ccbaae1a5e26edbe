// The fixture of the key codec's tests: an engine context per test, and values that own what
// the rows of a key reach, so that tables of cases can hold their own values. Each test program
// includes it once; its names stay in that program's unnamed namespace.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "byte_order.h"
#include "engine_context_layout.h"
#include "key_codec.h"
#include "key_rows.h"
#include "locked_array.h"
#include "record_image.h"
#include "stored_value.h"

namespace tundril {
namespace {

using quor_test::endRow;
using quor_test::inlineRow;
using quor_test::installCountedUserType;
using quor_test::packKey;
using quor_test::pointerRow;
using Bytes = std::vector<uint8_t>;

class KeyCodec : public ::testing::Test {
protected:
    void SetUp() override { context_ = std::make_unique<EngineContext>(); }
    EngineContext* context() { return context_.get(); }

private:
    std::unique_ptr<EngineContext> context_;
};

// Owns the value a row reaches, so that a table of cases can hold its own values.
struct Value {
    FieldType type;
    Bytes bytes;  // in-memory form
    int16_t keyLength = 0;
    uint8_t order = kAscending;

    SegmentDef row() const {
        if (hasInlineForm(type)) {
            return inlineRow(type, bytes.data(), static_cast<int>(bytes.size()), order);
        }
        // An empty value still has an address: a null one would end the key.
        static const uint8_t kNoBytes = 0;
        return pointerRow(type, bytes.empty() ? &kNoBytes : bytes.data(), keyLength, order);
    }
};

template <typename T>
inline Value number(FieldType type, T v, uint8_t order = kAscending) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return {type, b, 0, order};
}
inline Value text(FieldType type, const std::string& t) {
    Bytes b(t.begin(), t.end());
    b.push_back(0);
    return {type, b};
}
inline Value counted(const std::string& t) {
    Bytes b{static_cast<uint8_t>(t.size())};
    b.insert(b.end(), t.begin(), t.end());
    return {kTypeCountedText, b};
}
inline Value byteString(FieldType type, Bytes b) {
    const auto n = static_cast<int16_t>(b.size());
    return {type, std::move(b), n};
}
inline Value date(int day, int month, int year) {
    DateValue d{static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<int16_t>(year)};
    return number(kTypeDate, d);
}
inline Value sentinel() {
    return {kTypeHighSentinel, Bytes(1)};
}
inline Value descending(Value v) {
    v.order = kDescending;
    return v;
}

}  // namespace
}  // namespace tundril
