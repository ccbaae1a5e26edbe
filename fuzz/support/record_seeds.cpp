/*
 * Makes the seeds for the image target: a control byte followed by a record image from the real
 * packer. SeedValues supplies one fixed value per field type, packSeedImage builds a temporary
 * definition around those values and packs it, and withControl puts the control byte in front.
 * recordImageSeeds does this for each entry of fuzzDefinitions, then adds one image with fewer
 * fields than its definition.
 */
#include <cstring>
#include <string>

#include "corpus.h"
#include "record_definitions.h"
#include "record_image.h"

namespace fuzz {

namespace {

using namespace tundril;

// A value of each type for the definition that packs a seed: numbers inline, the rest reached
// by address.
struct SeedValues {
    // Slots handed out by slotFor point into these members, so the object must stay alive and
    // unchanged until the record is packed.
    std::string text = "Grand Hotel Budapest";
    uint8_t counted[6] = {5, 'H', 'e', 'l', 'l', 'o'};
    uint8_t user[5] = {4, 'u', 's', 'e', 'r'};
    Bytes media;

    // Writes *length just for the two types whose bytes carry no length of their own; for the
    // others the caller's zero stands.
    ValueSlot slotFor(FieldType type, uint32_t* length) const {
        ValueSlot slot;
        switch (type) {
            case kTypeByte:
                slot.bytes[0] = 7;
                break;
            case kTypeShort: {
                int16_t v = -1234;
                std::memcpy(slot.bytes, &v, 2);
                break;
            }
            case kTypeUShort: {
                uint16_t v = 54321;
                std::memcpy(slot.bytes, &v, 2);
                break;
            }
            case kTypeLong: {
                int32_t v = -70000;
                std::memcpy(slot.bytes, &v, 4);
                break;
            }
            case kTypeULong: {
                uint32_t v = 3000000000u;
                std::memcpy(slot.bytes, &v, 4);
                break;
            }
            case kTypeFloat: {
                float v = 3.25f;
                std::memcpy(slot.bytes, &v, 4);
                break;
            }
            case kTypeDouble: {
                double v = -1e300;
                std::memcpy(slot.bytes, &v, 8);
                break;
            }
            case kTypeRaw8:
                for (int k = 0; k < 8; ++k) slot.bytes[k] = static_cast<uint8_t>(k + 1);
                break;
            case kTypeDate: {
                int16_t year = 2001;
                slot.bytes[0] = 11;
                slot.bytes[1] = 9;
                std::memcpy(slot.bytes + 2, &year, 2);
                break;
            }
            case kTypeText:
            case kTypeTextNoCase:
                setSlotAddress(&slot, text.c_str());
                break;
            case kTypeCountedText:
                setSlotAddress(&slot, counted);
                break;
            case kTypeShortBytes:
                setSlotAddress(&slot, media.data());
                *length = 200;
                break;
            case kTypeMedia:
                setSlotAddress(&slot, media.data());
                *length = static_cast<uint32_t>(media.size());
                break;
            case kTypeUser:
                setSlotAddress(&slot, user);
                break;
            default:
                break;
        }
        return slot;
    }
};

// The image that a definition of these types packs, all values given; the first n fields only.
Bytes packSeedImage(const DefinitionSpec& spec, size_t n, uint8_t flag, const SeedValues& values) {
    // n may be smaller than the field count of spec but never larger, as it indexes spec.fields.
    DataDef def;
    initDataDef(&def);
    if (allocFieldDefs(&def, static_cast<int16_t>(n)) != kOk)
        failCheck("fields", __FILE__, __LINE__);
    for (size_t i = 0; i < n; ++i) {
        const FieldType type = spec.fields[i].type;
        uint32_t length = 0;
        const ValueSlot slot = values.slotFor(type, &length);
        // The spec's own reference kind is passed over: it describes how an image is unpacked,
        // while the values here are either in the slot or reached by address.
        const ReferenceKind kind = hasInlineForm(type) ? kRefInline : kRefPointer;
        setFieldDef(&def, static_cast<int16_t>(i), type, 0, kind, &slot, 0, "f", 0);
        setFieldLength(&def, static_cast<int16_t>(i), length);
    }
    Bytes image(8192);
    // The context with the user key type serves all definitions, so a field of that type can be
    // packed without a special case.
    const uint32_t length = packRecord(flag, &def, image.data(),
                                       static_cast<uint32_t>(image.size()), sharedContext(true));
    freeDataDef(&def);
    if (length == 0) failCheck("a seed record packs", __FILE__, __LINE__);
    // Trims the buffer to the packed length, so no trailing zeros end up in the seed.
    image.resize(length);
    return image;
}

Bytes withControl(const ImageControl& control, const Bytes& image) {
    // The braces make a vector of one element, the control byte; parentheses would make that many
    // zero bytes.
    Bytes seed{encodeImageControl(control)};
    seed.insert(seed.end(), image.begin(), image.end());
    return seed;
}

}  // namespace

std::vector<Seed> recordImageSeeds() {
    SeedValues values;
    values.media.resize(300);
    // The cast keeps the low byte, so k = 37 gives 259 - 256 = 3. As 7 is odd, the first 256 bytes
    // are all different.
    for (size_t k = 0; k < values.media.size(); ++k) values.media[k] = static_cast<uint8_t>(k * 7);
    std::vector<Seed> seeds;
    const std::vector<DefinitionSpec>& definitions = fuzzDefinitions();
    for (size_t d = 0; d < definitions.size(); ++d) {
        const DefinitionSpec& spec = definitions[d];
        // Looks at the first field alone, so a definition that needs the user type switched on has
        // to begin with it.
        const bool user = spec.fields.front().type == kTypeUser;
        const Bytes image = packSeedImage(spec, spec.fields.size(), 1, values);
        // Both seeds carry the same image and differ in the checksum bit alone: for user_type, at
        // position 5, the control bytes are 0x1D and 0x15.
        seeds.push_back({std::string(spec.name) + "_tested", withControl({d, true, user}, image)});
        seeds.push_back(
            {std::string(spec.name) + "_untested", withControl({d, false, user}, image)});
    }
    // An image of an older definition that lacked the last field.
    const DefinitionSpec& old = definitions[4];
    // Packs the long and the text, while the control byte names the full definition with its date,
    // so the image ends one field early.
    seeds.push_back(
        {"old_short_two_fields", withControl({4, true, false}, packSeedImage(old, 2, 3, values))});
    return seeds;
}

}  // namespace fuzz
