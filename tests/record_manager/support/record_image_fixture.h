// The fixture of the record image codec's tests: a context with only what the codec reads, and
// definitions built from field specs with values reached as each kind reaches them. Each test
// program includes it once; its names stay in that program's unnamed namespace.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "byte_order.h"
#include "engine_context_layout.h"
#include "record_definition.h"
#include "record_image.h"
#include "stored_value.h"

namespace tundril {
namespace {

using Bytes = std::vector<uint8_t>;

// A context with only what the codec reads: the byte-order flags and the user type hooks.
inline std::unique_ptr<EngineContext> makeContext(uint8_t swap = 1) {
    auto context = std::make_unique<EngineContext>();
    std::memset(context.get(), 0, sizeof(EngineContext));
    context->swapRecordPack = swap;
    context->swapRecordUnpack = swap;
    return context;
}

struct FieldSpec {
    FieldSpec(FieldType t, ReferenceKind k = kRefInline, ValueSlot v = {}, uint32_t cap = 0,
              uint8_t alloc = 0, uint32_t length = 0)
        : type(t), kind(k), value(v), capacity(cap), allocate(alloc), dataLength(length) {}
    FieldType type;
    ReferenceKind kind;
    ValueSlot value;
    uint32_t capacity;
    uint8_t allocate;
    uint32_t dataLength;
};

// A definition that frees its arrays; fields are set through the definition's own API.
class Def {
public:
    explicit Def(const std::vector<FieldSpec>& specs) {
        initDataDef(&def_);
        EXPECT_EQ(allocFieldDefs(&def_, static_cast<int16_t>(specs.size())), kOk);
        for (size_t i = 0; i < specs.size(); ++i) {
            const FieldSpec& s = specs[i];
            const auto n = static_cast<int16_t>(i);
            EXPECT_EQ(
                setFieldDef(&def_, n, s.type, s.capacity, s.kind, &s.value, s.allocate, "f", 0),
                kOk);
            EXPECT_EQ(setFieldLength(&def_, n, s.dataLength), kOk);
        }
    }
    ~Def() { freeDataDef(&def_); }
    Def(const Def&) = delete;
    Def& operator=(const Def&) = delete;

    DataDef* get() { return &def_; }
    FieldDef field(int i) {
        FieldDef* fields = static_cast<FieldDef*>(lockGlobalHandle(def_.fields));
        FieldDef copy = fields[i];
        unlockGlobalHandle(def_.fields);
        return copy;
    }
    void setField(int i, const FieldDef& value) {
        FieldDef* fields = static_cast<FieldDef*>(lockGlobalHandle(def_.fields));
        fields[i] = value;
        unlockGlobalHandle(def_.fields);
    }

private:
    DataDef def_;
};

inline ValueSlot inlineLong(int32_t v) {
    ValueSlot slot;
    std::memcpy(slot.bytes, &v, sizeof v);
    return slot;
}

inline Bytes pack(Def& def, const EngineContext* context, uint8_t flag = 0,
                  uint32_t capacity = 4096) {
    Bytes out(capacity);
    const uint32_t n = packRecord(flag, def.get(), out.data(), capacity, context);
    out.resize(n);
    return out;
}

inline FileOptions optionsWith(int defTest, int dataTest) {
    FileOptions options{};
    options.option[kOptTestDefChecksum] = static_cast<uint8_t>(defTest);
    options.option[kOptTestDataChecksum] = static_cast<uint8_t>(dataTest);
    return options;
}

// The image in a block of exactly its own size, so that a read past its end is caught.
StatusCode unpackExact(const Bytes& image, Def& def, const EngineContext* context,
                       const FileOptions* options = nullptr, uint8_t* flag = nullptr) {
    auto copy = std::make_unique<uint8_t[]>(image.size() + (image.empty() ? 1 : 0));
    if (!image.empty()) std::memcpy(copy.get(), image.data(), image.size());
    uint8_t ignored = 0;
    return unpackRecord(copy.get(), def.get(), static_cast<int32_t>(image.size()),
                        flag ? flag : &ignored, options, context);
}

inline void fixDataChecksum(Bytes* image) {
    putUShort(image->data() + 2, dataChecksum(image->data(), static_cast<int32_t>(image->size())),
              1);
}

// Fields that allocate what they unpack, and the freeing of what they got.
inline std::vector<FieldSpec> allocatingFields(const std::vector<FieldType>& types) {
    std::vector<FieldSpec> specs;
    for (FieldType t : types) {
        FieldSpec s{t, hasInlineForm(t) ? kRefInline : kRefPointer};
        if (!hasInlineForm(t)) s.allocate = 1;
        specs.push_back(s);
    }
    return specs;
}

inline void freeAllocated(Def& def, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        FieldDef f = def.field(static_cast<int>(i));
        if (f.referenceKind == kRefPointer && f.allocate == 1 && slotAddress(f.value))
            freeGlobalPtr(slotAddress(f.value));
    }
}

}  // namespace
}  // namespace tundril
