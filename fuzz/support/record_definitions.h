// The record definitions that stored images are unpacked against: every field type, every
// reference kind, fresh and caller-owned buffers, an old short definition and wide values.
#pragma once

#include <cstdint>
#include <vector>

#include "record_definition.h"

namespace fuzz {

struct FieldSpec {
    tundril::FieldType type;
    tundril::ReferenceKind kind;
    uint8_t allocate;
    uint32_t capacity;  // kind 1 without allocation: the caller's buffer
};

struct DefinitionSpec {
    const char* name;
    std::vector<FieldSpec> fields;
};

const std::vector<DefinitionSpec>& fuzzDefinitions();

// The first input byte of the image target: which definition, whether the checksum tests run,
// whether the context has a user key type; the stored image follows it.
struct ImageControl {
    size_t definition;
    bool checksumTests;
    bool userType;
};
ImageControl decodeImageControl(uint8_t byte);
uint8_t encodeImageControl(const ImageControl& control);

}  // namespace fuzz
