// Stored record images from arbitrary bytes, unpacked, checked and mapped against the record
// definitions of record_definitions.cpp. The first byte picks the definition and the tests
// (see ImageControl); the image follows. Besides memory safety and the balance of global
// blocks it holds the codec to its promises: a record that unpacks packs back into the same
// values, and mapped fields point inside the image.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "locked_array.h"
#include "record_definitions.h"
#include "record_image.h"

using namespace tundril;

namespace {

// A DataDef built from a spec. With buffers, kind-1 fields without allocation reach caller
// buffers of exactly their capacity and kind-2 fields without allocation hold a one-byte handle,
// all freed again with whatever the unpacking left in the slots.
class FuzzDefinition {
public:
    FuzzDefinition(const fuzz::DefinitionSpec& spec, bool withBuffers) : withBuffers_(withBuffers) {
        initDataDef(&def_);
        const auto n = static_cast<int16_t>(spec.fields.size());
        FUZZ_CHECK(allocFieldDefs(&def_, n) == kOk);
        // The outer vector gets its full size first; each buffer is then sized once, before its
        // address goes into a slot, and must not be resized afterwards.
        buffers_.resize(spec.fields.size());
        for (int16_t i = 0; i < n; ++i) {
            const fuzz::FieldSpec& field = spec.fields[i];
            ValueSlot slot;  // null address
            if (withBuffers && field.allocate == 0 && field.kind == kRefPointer) {
                buffers_[i].resize(field.capacity);
                setSlotAddress(&slot, buffers_[i].data());
            } else if (withBuffers && field.allocate == 0 && field.kind == kRefHandle) {
                // The handle is kept nowhere but in the slot, so the destructor frees whichever
                // handle the slot holds by then.
                setSlotAddress(&slot, allocGlobalHandle(1));
            }
            FUZZ_CHECK(setFieldDef(&def_, i, field.type, field.capacity, field.kind, &slot,
                                   field.allocate, "f", 0) == kOk);
        }
    }
    // Without buffers nothing in the slots is owned: after mapping they point into the image, so
    // freeing them would be wrong. With buffers, handles are freed whatever their allocate value,
    // but pointers only where allocate is 1, because the others point into buffers_, which frees
    // itself. Inline slots may hold bytes that look like an address; neither branch takes them.
    // The inner block ends the use of the field array before freeDataDef releases it.
    ~FuzzDefinition() {
        if (withBuffers_) {
            LockedArray<FieldDef> fields(def_.fields);
            for (int i = 0; fields[i].type != kTypeEnd; ++i) {
                void* held = slotAddress(fields[i].value);
                if (!held) continue;
                if (fields[i].referenceKind == kRefHandle) {
                    freeGlobalHandle(held);
                } else if (fields[i].referenceKind == kRefPointer && fields[i].allocate == 1) {
                    freeGlobalPtr(held);
                }
            }
        }
        freeDataDef(&def_);
    }
    // A copy would hold the same addresses and handles in its slots, and both destructors would
    // free them.
    FuzzDefinition(const FuzzDefinition&) = delete;
    FuzzDefinition& operator=(const FuzzDefinition&) = delete;

    DataDef* def() { return &def_; }

private:
    DataDef def_;
    bool withBuffers_;
    std::vector<fuzz::Bytes> buffers_;
};

// An invalid field type is not among the accepted answers here, although mapping may give it.
bool isUnpackStatus(StatusCode status) {
    return status == kOk || status == kBufferOverflow || status == kDataChecksumFailed ||
           status == kDataDefChecksumFailed;
}

// All of the definition's fields came from the image: packing them again gives its values.
void checkRepack(DataDef* def, const fuzz::Bytes& image, const EngineContext* context) {
    RecordHeader header;
    FUZZ_CHECK(readRecordHeader(image.data(), image.data() + image.size(), &header) ==
               kRecordHeaderSize);
    const int16_t count = fieldCount(def);
    // An image with fewer fields than the definition cannot be compared, since packing writes all
    // the definition's fields: with 3 stored and 5 defined, the last two have no bytes in the
    // image. A stored count of 0 is not skipped, and the repacked header must then carry the
    // definition's count.
    if (header.fieldCount != 0 && header.fieldCount < count) return;
    fuzz::Bytes packed(image.size());
    const uint32_t length = packRecord(header.recordFlag, def, packed.data(),
                                       static_cast<uint32_t>(packed.size()), context);
    // The result may be shorter than the image, which can hold further fields or bytes behind
    // those the definition knows. The values are therefore compared only up to the packed length,
    // and the header is checked apart, because its count and checksums may rightly differ from the
    // image's.
    FUZZ_CHECK(length >= static_cast<uint32_t>(kRecordHeaderSize) && length <= image.size());
    FUZZ_CHECK(std::memcmp(packed.data() + kRecordHeaderSize, image.data() + kRecordHeaderSize,
                           length - kRecordHeaderSize) == 0);
    RecordHeader repacked;
    readRecordHeader(packed.data(), packed.data() + length, &repacked);
    FUZZ_CHECK(repacked.recordFlag == header.recordFlag);
    FUZZ_CHECK(repacked.fieldCount == count);
    FUZZ_CHECK(repacked.definitionChecksum == definitionChecksum(def));
    FUZZ_CHECK(repacked.dataChecksum == dataChecksum(packed.data(), static_cast<int32_t>(length)));
}

void unpack(const fuzz::DefinitionSpec& spec, const fuzz::Bytes& image, bool tests,
            const EngineContext* context) {
    FileOptions noTests{};
    // Null options leave the checksum tests on, while a zeroed FileOptions turns them off. The
    // same pointer goes to the separate check below, as the two answers are comparable only under
    // the same tests.
    const FileOptions* options = tests ? nullptr : &noTests;
    FuzzDefinition definition(spec, true);
    uint8_t flag = 0;
    const StatusCode status =
        unpackRecord(image.data(), definition.def(), static_cast<int32_t>(image.size()), &flag,
                     options, context);
    FUZZ_CHECK(isUnpackStatus(status));
    // The flag must be delivered whenever a whole header is there, even if the unpacking then
    // fails.
    if (image.size() >= static_cast<size_t>(kRecordHeaderSize)) FUZZ_CHECK(flag == image[4]);
    // The image check is the unpacking's own first step.
    const StatusCode check = checkRecordImage(image.data(), static_cast<int32_t>(image.size()),
                                              definition.def(), options);
    // Unpacking can run out of bytes inside the fields after the image check has passed, so an
    // overflow allows either answer. Any other status must be the same from both.
    if (status == kBufferOverflow) {
        FUZZ_CHECK(check == kOk || check == kBufferOverflow);
    } else {
        FUZZ_CHECK(check == status);
    }
    if (status == kOk) checkRepack(definition.def(), image, context);
}

void map(const fuzz::DefinitionSpec& spec, const fuzz::Bytes& image, const EngineContext* context) {
    // The result of the read is not looked at here, so the header starts zeroed; a field count of
    // 0 makes every reach below 0.
    RecordHeader header{};
    readRecordHeader(image.data(), image.data() + image.size(), &header);
    for (uint8_t decode = 0; decode < 2; ++decode) {
        // Each decode mode gets a fresh definition, so no address or length from the first pass
        // can satisfy the checks of the second.
        FuzzDefinition definition(spec, false);
        const StatusCode status = mapRecordImage(
            definition.def(), image.data(), static_cast<int32_t>(image.size()), decode, context);
        FUZZ_CHECK(status == kOk || status == kBufferOverflow || status == kInvalidFieldType);
        if (status != kOk) continue;
        LockedArray<FieldDef> fields(definition.def()->fields);
        for (int i = 0; fields[i].type != kTypeEnd; ++i) {
            const FieldDef& field = fields[i];
            if (field.referenceKind == kRefInline) continue;
            FUZZ_CHECK(field.referenceKind == kRefPointer);
            const bool counted = field.type == kTypeShortBytes || field.type == kTypeMedia;
            // Only byte strings have a length to check, and only where the field was stored. With
            // a header count of 2, fields 0 and 1 may claim their dataLength, while from field 2
            // on just the address is tested.
            const uint32_t reach = counted && i < header.fieldCount ? field.dataLength : 0;
            const void* address = slotAddress(field.value);
            // A field without bytes in the image may point at the shared empty value instead, but
            // a byte string with a length above 0 is still tested over its whole reach in the
            // image.
            FUZZ_CHECK(fuzz::within(address, reach, image.data(), image.size()) ||
                       fuzz::within(address, 0, emptyStoredValue(), 16));
        }
    }
}

void offsets(const fuzz::DefinitionSpec& spec, const fuzz::Bytes& image,
             const EngineContext* context) {
    RecordHeader header;
    if (readRecordHeader(image.data(), image.data() + image.size(), &header) == 0) return;
    FuzzDefinition definition(spec, false);
    LockedArray<FieldDef> fields(definition.def()->fields);
    // One entry for each field of the definition, without one for the terminator. All of them are
    // checked below, including those past the header's field count, which must also have a usable
    // address.
    std::vector<FieldAddress> table(spec.fields.size());
    const StatusCode status =
        fieldValueOffsets(image.data() + kRecordHeaderSize, image.data() + image.size(),
                          header.fieldCount, fields.get(), table.data(), context);
    FUZZ_CHECK(status == kOk || status == kBufferOverflow);
    if (status != kOk) return;
    for (const FieldAddress& entry : table) {
        const void* address = slotAddress(entry);
        FUZZ_CHECK(fuzz::within(address, 0, image.data(), image.size()) ||
                   fuzz::within(address, 0, emptyStoredValue(), 16));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no control byte to read. A single byte is enough and gives an empty
    // image, which the three tests must cope with.
    if (size == 0) return 0;
    const fuzz::ImageControl control = fuzz::decodeImageControl(data[0]);
    const fuzz::Bytes image = fuzz::copyOf(data + 1, size - 1);
    const EngineContext* context = fuzz::sharedContext(control.userType);
    const fuzz::DefinitionSpec& spec = fuzz::fuzzDefinitions()[control.definition];
    // Declared after the shared context and the definition list are fetched, so it spans just the
    // three tests. Each of them destroys its own definitions before it returns.
    const fuzz::BlockBalance balance;
    unpack(spec, image, control.checksumTests, context);
    map(spec, image, context);
    offsets(spec, image, context);
    return 0;
}
