/*
 * Packs field definitions into byte images and unpacks them again, comparing both directions with
 * known bytes. An image is a seven-byte head, holding two 16-bit sums, a record flag and a field
 * count, followed by the values in field order. Def describes the fields, pack() turns them into
 * an image, and unpackExact() reads that image through a second Def whose slots say where each
 * value goes. Fixed cases pin down the head, each stored form and the refusals; random records
 * then make the full round trip and are damaged to see which codes come back.
 */
#include "record_image.h"

#include <gtest/gtest.h>

#include "record_image_fixture.h"

namespace tundril {
namespace {

// --- Golden image and capacity -------------------------------------------------------------------

class GoldenRecord : public ::testing::Test {
protected:
    // Stands before def_ because def_ is built with the address of this array.
    char text_[3] = {'a', 'b', 0};
    std::unique_ptr<EngineContext> context_ = makeContext();
    Def def_{{{kTypeLong, kRefInline, inlineLong(1)},
              {kTypeTextNoCase, kRefPointer, addressSlot(text_), 3}}};
};

TEST_F(GoldenRecord, PacksTheKnownBytes) {
    // Definition sum 14 (types 4 + 10), data sum 196 (1 + 97 + 98), record flag 1 and field count
    // 2 form the head. The long follows as 0, 0, 0, 1, then the text with its terminator.
    const Bytes expected = {0, 14, 0, 196, 1, 0, 2, 0, 0, 0, 1, 97, 98, 0};
    EXPECT_EQ(pack(def_, context_.get(), 1), expected);
}

TEST_F(GoldenRecord, NeedsRoomForTheWholeImage) {
    uint8_t out[32] = {};
    // Six bytes cannot hold the head, 7 hold it but no value, and 13 lack room for the terminator
    // alone. A refusal returns 0, not the length that was reached.
    EXPECT_EQ(packRecord(1, def_.get(), out, 6, context_.get()), 0u);
    EXPECT_EQ(packRecord(1, def_.get(), out, 7, context_.get()), 0u);
    EXPECT_EQ(packRecord(1, def_.get(), out, 13, context_.get()), 0u);
    EXPECT_EQ(packRecord(1, def_.get(), out, 14, context_.get()), 14u);
}

TEST_F(GoldenRecord, HeadAndChecksumHelpersAgree) {
    const Bytes image = pack(def_, context_.get(), 1);
    RecordHeader header{};
    EXPECT_EQ(readRecordHeader(image.data(), image.data() + image.size(), &header), 7);
    EXPECT_EQ(header.definitionChecksum, 14);
    EXPECT_EQ(header.dataChecksum, 196);
    EXPECT_EQ(header.recordFlag, 1);
    EXPECT_EQ(header.fieldCount, 2);
    // One byte short of a head gives 0 and must leave header as it was, since the same header is
    // written back below and compared with the image.
    EXPECT_EQ(readRecordHeader(image.data(), image.data() + 6, &header), 0);
    EXPECT_EQ(definitionChecksum(def_.get()), 14);
    // Sums the types of the first fields only: one field gives 4. A count beyond the definition,
    // here 9, stops at its two fields and gives the full 14.
    EXPECT_EQ(partialDefinitionChecksum(def_.get(), 1), 4);
    EXPECT_EQ(partialDefinitionChecksum(def_.get(), 9), 14);
    EXPECT_EQ(fieldCount(def_.get()), 2);
    // The length passed includes the head, although the seven head bytes are not part of the sum.
    EXPECT_EQ(dataChecksum(image.data(), 14), 196);
    Bytes written(7);
    EXPECT_EQ(writeRecordHeader(written.data(), header), 7);
    EXPECT_EQ(written, Bytes(image.begin(), image.begin() + 7));
}

// The checksum is the 16-bit sum of the bytes behind the head, one at a time.
uint16_t byteByByteChecksum(const uint8_t* image, int32_t length) {
    // Summed in 32 bits and cut to 16 at the end: 300 bytes of 255 make 76500, which becomes
    // 10964. A length of 7 or less gives 0.
    uint32_t sum = 0;
    for (int32_t i = kRecordHeaderSize; i < length; ++i) sum += image[i];
    return static_cast<uint16_t>(sum);
}

TEST(RecordImage, DataChecksumIsTheSumOfTheBytesBehindTheHead) {
    // Lengths around the word and the round of words, at every alignment, with random bytes
    // and with bytes of 255, which fill the sum's lanes fastest.
    for (const uint32_t seed : {1u, 2u, 3u, 20261226u}) {
        std::mt19937 random(seed);
        for (int trial = 0; trial < 400; ++trial) {
            // Short ones, ones around the head and a first round (7 + 128 x 8), long ones.
            const uint32_t spread = trial < 200 ? 40 : trial < 300 ? 16 : 70000;
            // Trials 0 to 199 use lengths 0 to 39, the next hundred 1023 to 1038, on both sides of
            // 7 + 1024 = 1031, and the rest anything up to 69999.
            const int32_t length =
                static_cast<int32_t>((trial >= 200 && trial < 300 ? 1023 : 0) + random() % spread);
            const int32_t shift = static_cast<int32_t>(random() % 8);
            const bool full = random() % 4 == 0;
            // The extra byte keeps the block from being empty when length and shift are both 0, so
            // the image still has an address.
            Bytes block(static_cast<size_t>(length + shift) + 1);
            for (auto& b : block) b = full ? 255 : static_cast<uint8_t>(random());
            const uint8_t* image = block.data() + shift;
            ASSERT_EQ(dataChecksum(image, length), byteByByteChecksum(image, length))
                << "seed " << seed << " trial " << trial << " length " << length;
        }
    }
}

TEST(RecordImage, DefinitionWithoutFieldsPacksNothing) {
    auto context = makeContext();
    Def empty({});
    // Sixteen bytes would hold a bare head, so the 0 comes from the missing fields and not from a
    // lack of room.
    uint8_t out[16];
    EXPECT_EQ(packRecord(0, empty.get(), out, sizeof out, context.get()), 0u);
}

// --- Stored forms --------------------------------------------------------------------------------

struct StoredFormCase {
    const char* name;
    FieldType type;
    Bytes memory;  // the in-memory value (machine order, little-endian here)
    // Carries the size of short bytes and media, whose memory holds no length of its own; the
    // other types leave it 0.
    uint32_t dataLength;
    Bytes stored;  // the stored form with byte-order flag 1
};

class StoredForm : public ::testing::TestWithParam<StoredFormCase> {};

TEST_P(StoredForm, PacksAndUnpacksEveryKind) {
    const StoredFormCase& c = GetParam();
    auto context = makeContext();
    // The same value is packed from the slot itself, through an address and through a handle, and
    // must give the same stored bytes each time. Types without an inline form skip the first.
    for (ReferenceKind kind : {kRefInline, kRefPointer, kRefHandle}) {
        if (kind == kRefInline && !hasInlineForm(c.type)) continue;
        SCOPED_TRACE(::testing::Message() << c.name << " kind " << int(kind));
        Bytes memory = c.memory;
        memory.reserve(8);  // an empty value still has an address
        GlobalHandle handle = nullptr;
        FieldSpec spec{c.type, kind};
        spec.dataLength = c.dataLength;
        if (kind == kRefInline) {
            std::memcpy(spec.value.bytes, memory.data(), memory.size());
        } else if (kind == kRefPointer) {
            spec.value = addressSlot(memory.data());
        } else {
            // One byte more than the value, so that an empty value still gets a block of some
            // size.
            handle = allocGlobalHandle(memory.size() + 1);
            std::memcpy(lockGlobalHandle(handle), memory.data(), memory.size());
            unlockGlobalHandle(handle);
            spec.value = addressSlot(handle);
        }
        Def source({spec});
        const Bytes image = pack(source, context.get());
        // Must stop the test on a mismatch, because the next line steps seven bytes into the
        // image.
        ASSERT_EQ(image.size(), 7 + c.stored.size());
        EXPECT_EQ(Bytes(image.begin() + 7, image.end()), c.stored);

        FieldSpec into{c.type, kind};
        // The filler 0xEE differs from what is expected, so bytes that unpacking fails to write
        // show up in the comparison.
        Bytes buffer(c.memory.size() + 8, 0xEE);
        if (kind == kRefPointer) {
            into.value = addressSlot(buffer.data());
            into.capacity = static_cast<uint32_t>(buffer.size());
        }
        if (kind == kRefHandle) into.allocate = 1;
        Def target({into});
        ASSERT_EQ(unpackExact(image, target, context.get()), kOk);
        const FieldDef field = target.field(0);
        // For inline values this points into the local copy of the field; the two other kinds
        // redirect it to the buffer or to the locked handle.
        const uint8_t* got = field.value.bytes;
        if (kind == kRefPointer) got = buffer.data();
        GlobalHandle fresh = kind == kRefHandle ? slotAddress(field.value) : nullptr;
        if (fresh) got = static_cast<const uint8_t*>(lockGlobalHandle(fresh));
        EXPECT_EQ(Bytes(got, got + c.memory.size()), c.memory);
        if (c.type == kTypeShortBytes || c.type == kTypeMedia) {
            EXPECT_EQ(field.dataLength, c.dataLength);
        }
        if (fresh) {
            // The handle was created by unpacking and belongs to the test from then on, so it is
            // unlocked and freed here.
            EXPECT_GE(globalHandleSize(fresh), c.memory.size());
            unlockGlobalHandle(fresh);
            freeGlobalHandle(fresh);
        }
        if (handle) freeGlobalHandle(handle);
    }
}

// The values wrap at 256, for instance 37 * 7 = 259 gives 3. A size of 300 needs more than one
// length byte: 1 * 256 + 44 is the prefix 0, 0, 1, 44 used below.
Bytes mediaOf300() {
    Bytes b(300);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
    return b;
}
Bytes withPrefix(Bytes prefix, const Bytes& body) {
    prefix.insert(prefix.end(), body.begin(), body.end());
    return prefix;
}

// With flag 1, numbers are stored with their highest byte first, while raw8 and texts keep their
// order. Short bytes get one length byte and media four. In the date only the year turns round:
// 1999 is 0x07CF, held as CF 07 and stored as 07 CF.
INSTANTIATE_TEST_SUITE_P(
    EveryType, StoredForm,
    ::testing::Values(
        StoredFormCase{"byte", kTypeByte, {0xAB}, 0, {0xAB}},
        StoredFormCase{"short", kTypeShort, {0x34, 0x12}, 0, {0x12, 0x34}},
        StoredFormCase{"ushort", kTypeUShort, {0xFF, 0xFE}, 0, {0xFE, 0xFF}},
        StoredFormCase{"long", kTypeLong, {1, 2, 3, 4}, 0, {4, 3, 2, 1}},
        StoredFormCase{"ulong", kTypeULong, {0xFF, 0, 0, 0x80}, 0, {0x80, 0, 0, 0xFF}},
        StoredFormCase{"float 1.5", kTypeFloat, {0, 0, 0xC0, 0x3F}, 0, {0x3F, 0xC0, 0, 0}},
        StoredFormCase{"double 1.5",
                       kTypeDouble,
                       {0, 0, 0, 0, 0, 0, 0xF8, 0x3F},
                       0,
                       {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
        StoredFormCase{"raw8", kTypeRaw8, {1, 2, 3, 4, 5, 6, 7, 8}, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        StoredFormCase{"text", kTypeText, {'A', 'b', 0}, 0, {'A', 'b', 0}},
        StoredFormCase{"empty text", kTypeTextNoCase, {0}, 0, {0}},
        StoredFormCase{"counted text", kTypeCountedText, {3, 'x', 'y', 'z'}, 0, {3, 'x', 'y', 'z'}},
        StoredFormCase{"short bytes", kTypeShortBytes, {9, 8, 7}, 3, {3, 9, 8, 7}},
        StoredFormCase{"no short bytes", kTypeShortBytes, {}, 0, {0}},
        StoredFormCase{"media", kTypeMedia, mediaOf300(), 300,
                       withPrefix({0, 0, 1, 44}, mediaOf300())},
        StoredFormCase{
            "date 31.12.1999", kTypeDate, {31, 12, 0xCF, 0x07}, 0, {31, 12, 0x07, 0xCF}}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "float 1.5" becomes
        // float_1_5. Two cases must not end up with the same name.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(RecordImage, ByteOrderFlagZeroKeepsMachineOrder) {
    auto context = makeContext(0);
    int16_t s = 0x1234;
    ValueSlot slot;
    std::memcpy(slot.bytes, &s, 2);
    DateValue date{1, 2, 0x07D0};
    ValueSlot dateSlot;
    dateSlot.bytes[0] = date.day;
    dateSlot.bytes[1] = date.month;
    // Puts the year into the slot in machine order, D0 07 for 2000, so the 07 D0 expected in the
    // image shows that packing turned it.
    putShort(dateSlot.bytes + 2, date.year, 0);
    Def def({{kTypeShort, kRefInline, slot}, {kTypeDate, kRefInline, dateSlot}});
    const Bytes image = pack(def, context.get());
    // The date's year is big-endian whatever the flag says.
    EXPECT_EQ(Bytes(image.begin() + 7, image.end()), (Bytes{0x34, 0x12, 1, 2, 0x07, 0xD0}));
    Def back({{kTypeShort}, {kTypeDate}});
    ASSERT_EQ(unpackExact(image, back, context.get()), kOk);
    EXPECT_EQ(getShort(back.field(0).value.bytes, 0), 0x1234);
    const FieldDef dateField = back.field(1);
    EXPECT_EQ(Bytes(dateField.value.bytes, dateField.value.bytes + 4),
              Bytes(dateSlot.bytes, dateSlot.bytes + 4));
}

// --- What cannot be packed -----------------------------------------------------------------------

TEST(RecordImage, RefusesValuesWithoutAStoredForm) {
    auto context = makeContext();
    // One byte more than a single length byte can count, which is why the short bytes case is
    // refused.
    Bytes long256(256, 1);
    struct Case {
        const char* name;
        FieldSpec spec;
    } cases[] = {
        {"text inline", {kTypeText, kRefInline}},
        {"media inline", {kTypeMedia, kRefInline}},
        {"short bytes of 256",
         {kTypeShortBytes, kRefPointer, addressSlot(long256.data()), 0, 0, 256}},
        {"user type without hooks", {kTypeUser, kRefPointer, addressSlot(long256.data())}},
        {"type 0", {0, kRefInline}},
        {"type 16", {16, kRefInline}},
        {"null address", {kTypeLong, kRefPointer, addressSlot(nullptr)}},
        {"null handle", {kTypeLong, kRefHandle, addressSlot(nullptr)}},
        {"reference kind 3", {kTypeLong, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A valid byte field comes first, so the refusal happens after one value has already been
        // packed and must still give 0 for the whole record.
        Def def({{kTypeByte}, c.spec});
        // Room for more than the largest case would need, 7 + 1 + 1 + 256 = 265, so a 0 cannot
        // come from a full buffer.
        uint8_t out[512];
        EXPECT_EQ(packRecord(0, def.get(), out, sizeof out, context.get()), 0u);
    }
    // The largest size that still fits: one length byte and 255 data bytes make the 256 behind the
    // head.
    Bytes bytes255(255, 2);
    Def fits({{kTypeShortBytes, kRefPointer, addressSlot(bytes255.data()), 0, 0, 255}});
    EXPECT_EQ(pack(fits, context.get()).size(), 7u + 256u);
}

// --- The user-defined type -----------------------------------------------------------------------

// A user value: a length byte and that many bytes, stored as it stands.
void userCopy(void* destination, const void* source) {
    // The count includes the length byte, so {2, 'h', 'i'} copies 3 bytes.
    const auto* s = static_cast<const uint8_t*>(source);
    std::memcpy(destination, s, s[0] + 1u);
}
int32_t userSize(const void* value) {
    return static_cast<const uint8_t*>(value)[0] + 1;
}
// An empty value is a single length byte of 0; this size must agree with what userWriteEmpty()
// writes.
int32_t userEmptySize() {
    return 1;
}
void userWriteEmpty(void* buffer) {
    static_cast<uint8_t*>(buffer)[0] = 0;
}
int userCompare(const void*, const void*) {
    return 0;
}

TEST(RecordImage, UserTypeGoesThroughItsHooks) {
    auto context = makeContext();
    context->userKeyType = {1, userCopy, userSize, userEmptySize, userWriteEmpty, userCompare};
    uint8_t value[] = {2, 'h', 'i'};
    Def def({{kTypeUser, kRefPointer, addressSlot(value)}});
    const Bytes image = pack(def, context.get());
    EXPECT_EQ(Bytes(image.begin() + 7, image.end()), (Bytes{2, 'h', 'i'}));
    uint8_t buffer[8] = {};
    // The image holds one field and this definition two, so the second gets the empty value from
    // the hooks, one byte at buffer + 4. The first writes only 3 bytes and does not reach it.
    Def back({{kTypeUser, kRefPointer, addressSlot(buffer), 8},
              {kTypeUser, kRefPointer, addressSlot(buffer + 4), 4}});
    ASSERT_EQ(unpackExact(image, back, context.get()), kOk);
    EXPECT_EQ(Bytes(buffer, buffer + 3), Bytes(value, value + 3));
    EXPECT_EQ(back.field(0).dataLength, 3u);
    EXPECT_EQ(back.field(1).dataLength, 1u);
    // The value takes 3 bytes with its length byte, one more than this capacity.
    Def small({{kTypeUser, kRefPointer, addressSlot(buffer), 2}});
    EXPECT_EQ(unpackExact(image, small, context.get()), kBufferOverflow);
}

// --- Randomized round trips ----------------------------------------------------------------------

struct ModelValue {
    FieldType type;
    ReferenceKind kind;
    Bytes memory;  // in-memory bytes (numbers machine order; texts with terminator)
    uint32_t dataLength = 0;
};

ModelValue randomValue(std::mt19937& rng) {
    static const FieldType types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    ModelValue v;
    v.type = types[rng() % 14];
    // A type with an inline form draws from all three reference kinds; the others draw only 1 or
    // 2, an address or a handle.
    v.kind = hasInlineForm(v.type) ? static_cast<ReferenceKind>(rng() % 3)
                                   : static_cast<ReferenceKind>(1 + rng() % 2);
    // The argument low is the smallest byte drawn. Texts pass 1, so that no zero inside them ends
    // the text before its terminator.
    auto randomBytes = [&](size_t n, int low) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<uint8_t>(low + rng() % (256 - low));
        return b;
    };
    switch (v.type) {
        case 9:
        case 10:
            v.memory = randomBytes(rng() % 30, 1);
            v.memory.push_back(0);
            break;
        case 11: {
            Bytes body = randomBytes(rng() % 40, 0);
            v.memory = withPrefix({static_cast<uint8_t>(body.size())}, body);
            break;
        }
        case 12:
        case 13:
            // Short bytes stay within 0 to 255, all that their length byte can count; media go up
            // to 599.
            v.memory = randomBytes(rng() % (v.type == 12 ? 256 : 600), 0);
            v.dataLength = static_cast<uint32_t>(v.memory.size());
            break;
        default:
            v.memory = randomBytes(fixedValueSize(v.type), 0);
            break;
    }
    return v;
}

TEST(RecordImage, RandomRecordsRoundTrip) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        // Odd seeds pack with byte-order flag 1 and even ones with 0, so both orders make the
        // round trip.
        auto context = makeContext(static_cast<uint8_t>(seed % 2));
        const int n = 1 + static_cast<int>(rng() % 12);
        std::vector<ModelValue> model;
        std::vector<FieldSpec> specs;
        std::vector<GlobalHandle> handles;
        // The model is complete before any spec is built, because pointer fields keep the address
        // of v.memory and a growing vector would move its elements.
        for (int i = 0; i < n; ++i) model.push_back(randomValue(rng));
        for (ModelValue& v : model) {
            FieldSpec s{v.type, v.kind};
            s.dataLength = v.dataLength;
            if (v.kind == kRefInline) {
                std::memcpy(s.value.bytes, v.memory.data(), v.memory.size());
            } else if (v.kind == kRefPointer) {
                s.value = addressSlot(v.memory.data());
            } else {
                GlobalHandle h = allocGlobalHandle(v.memory.size() + 1);
                copyBytes(lockGlobalHandle(h), v.memory.data(), v.memory.size());
                unlockGlobalHandle(h);
                handles.push_back(h);
                s.value = addressSlot(h);
            }
            specs.push_back(s);
        }
        Def source(specs);
        // The seed doubles as the record flag, so the flag read back has a known value for each
        // round.
        const Bytes image = pack(source, context.get(), static_cast<uint8_t>(seed));
        ASSERT_FALSE(image.empty());
        std::vector<Bytes> buffers;
        buffers.reserve(model.size());
        std::vector<FieldSpec> into;
        for (const ModelValue& v : model) {
            FieldSpec s{v.type, v.kind};
            // Only pointer fields get a buffer. Handle fields go in with an empty slot, and
            // unpacking creates the handle that is freed after the comparison.
            if (v.kind == kRefPointer) {
                buffers.emplace_back(v.memory.size() + 1, 0xCC);
                s.value = addressSlot(buffers.back().data());
                s.capacity = static_cast<uint32_t>(buffers.back().size());
            }
            into.push_back(s);
        }
        Def target(into);
        uint8_t flag = 0;
        ASSERT_EQ(unpackExact(image, target, context.get(), nullptr, &flag), kOk);
        EXPECT_EQ(flag, static_cast<uint8_t>(seed));
        // Counts pointer fields only, since buffers has no entry for the inline and handle fields
        // in between.
        size_t nextBuffer = 0;
        for (int i = 0; i < n; ++i) {
            const ModelValue& v = model[i];
            const FieldDef f = target.field(i);
            const uint8_t* got = f.value.bytes;
            GlobalHandle h = nullptr;
            if (v.kind == kRefPointer) got = buffers[nextBuffer++].data();
            if (v.kind == kRefHandle) {
                h = slotAddress(f.value);
                got = static_cast<const uint8_t*>(lockGlobalHandle(h));
            }
            EXPECT_EQ(Bytes(got, got + v.memory.size()), v.memory) << "field " << i;
            if (v.type == 12 || v.type == 13) {
                EXPECT_EQ(f.dataLength, v.dataLength);
            }
            if (h) {
                unlockGlobalHandle(h);
                freeGlobalHandle(h);
            }
        }
        for (GlobalHandle h : handles) freeGlobalHandle(h);
        // Random damage answers a code and never reads past the image.
        for (int round = 0; round < 20; ++round) {
            // Cuts the image to any length from 0 to its full size, then changes one byte; XOR
            // with 1 to 255 cannot leave it as it was.
            Bytes damaged = image;
            damaged.resize(rng() % (image.size() + 1));
            if (!damaged.empty())
                damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
            // In about half the rounds the data sum is made to match again, so the damage gets
            // past that test and reaches the code that walks the values.
            if (rng() % 2 && damaged.size() >= 7) fixDataChecksum(&damaged);
            Def probe(allocatingFields([&] {
                std::vector<FieldType> t;
                for (const ModelValue& v : model) t.push_back(v.type);
                return t;
            }()));
            const StatusCode status = unpackExact(damaged, probe, context.get());
            EXPECT_TRUE(status == kOk || status == kBufferOverflow ||
                        status == kDataChecksumFailed || status == kDataDefChecksumFailed)
                << status;
            // Damage can still give kOk, for example when only the record flag changes, which
            // neither sum covers. Only then are there buffers left to free.
            if (status == kOk) freeAllocated(probe, model.size());
        }
    }
}

}  // namespace
}  // namespace tundril
