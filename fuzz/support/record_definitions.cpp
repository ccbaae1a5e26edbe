/*
 * Lists the definitions that stored images are tried against and converts the control byte that
 * selects one. A definition is chosen by its position in the list, and encodeImageControl and
 * decodeImageControl must agree on the bits.
 */
#include "record_definitions.h"

namespace fuzz {

namespace {

using namespace tundril;

constexpr uint8_t kChecksumBit = 0x08;
constexpr uint8_t kUserTypeBit = 0x10;
// Three bits hold positions 0 to 7.
constexpr uint8_t kDefinitionMask = 0x07;

std::vector<FieldSpec> everyType(ReferenceKind numbers, ReferenceKind others, uint8_t allocate,
                                 uint32_t capacity) {
    std::vector<FieldSpec> fields;
    for (FieldType type = kTypeByte; type <= kTypeDate; ++type) {
        const ReferenceKind kind = hasInlineForm(type) ? numbers : others;
        // An inline field has no buffer of its own, so its allocate flag is forced to 0.
        fields.push_back({type, kind, kind == kRefInline ? uint8_t{0} : allocate, capacity});
    }
    return fields;
}

}  // namespace

const std::vector<DefinitionSpec>& fuzzDefinitions() {
    // Seeds store positions in this list, and the seed maker takes entry 4 by number, so a
    // reordering changes what they mean.
    static const std::vector<DefinitionSpec> definitions = {
        {"every_type_fresh", everyType(kRefInline, kRefPointer, 1, 0)},
        {"every_type_caller_buffers", everyType(kRefPointer, kRefPointer, 0, 24)},
        {"every_type_handles", everyType(kRefHandle, kRefHandle, 0, 0)},
        {"every_type_fresh_handles", everyType(kRefHandle, kRefHandle, 1, 0)},
        {"old_short",
         {{kTypeLong, kRefInline, 0, 0},
          {kTypeTextNoCase, kRefPointer, 1, 0},
          {kTypeDate, kRefInline, 0, 0}}},
        {"user_type",
         {{kTypeUser, kRefPointer, 1, 0},
          {kTypeCountedText, kRefPointer, 0, 8},
          {kTypeUShort, kRefInline, 0, 0}}},
        {"wide_values",
         {{kTypeMedia, kRefHandle, 1, 0},
          {kTypeMedia, kRefPointer, 1, 0},
          {kTypeShortBytes, kRefHandle, 1, 0},
          {kTypeText, kRefHandle, 1, 0},
          {kTypeDouble, kRefInline, 0, 0}}},
    };
    return definitions;
}

ImageControl decodeImageControl(uint8_t byte) {
    // The remainder keeps any byte in range: with seven definitions, 7 wraps to 0.
    return {(byte & kDefinitionMask) % fuzzDefinitions().size(), (byte & kChecksumBit) != 0,
            (byte & kUserTypeBit) != 0};
}

uint8_t encodeImageControl(const ImageControl& control) {
    // The definition must be below 8, or it would spill into the flag bits. Definition 4 with
    // checksum tests gives 0x0C.
    return static_cast<uint8_t>(control.definition | (control.checksumTests ? kChecksumBit : 0) |
                                (control.userType ? kUserTypeBit : 0));
}

}  // namespace fuzz
