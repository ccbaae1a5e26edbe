/*
 * Checks that a key comes out byte for byte the same whether it is built from values in memory or
 * from a stored record image. One path packs machine-order values and converts them; the other
 * points at the image, whose numbers are already big-endian, and copies them. Fixed and random
 * records use a hand-made image, and the last test goes through a full definition and the record
 * packer. Agreement matters because key maintenance has only the image, while a search starts from
 * values.
 */
#include <gtest/gtest.h>

#include "key_codec_fixture.h"

namespace tundril {
namespace {

// --- Keys from field values and keys from stored images ----------------------------------------

// The stored form of a value, as a record image holds it: numbers big-endian, the date's year
// big-endian, byte strings behind their length.
Bytes storedForm(const Value& v) {
    // Working space; the copy and put calls return the number of bytes written, and out is cut to
    // that.
    Bytes out(16);
    switch (v.type) {
        case kTypeShort:
        case kTypeUShort:
            out.resize(copyShort(out.data(), v.bytes.data(), 1));
            return out;
        case kTypeLong:
        case kTypeULong:
        case kTypeFloat:
            // A float is moved as four raw bytes: their order changes, not the number.
            out.resize(copyLong(out.data(), v.bytes.data(), 1));
            return out;
        case kTypeDouble:
            out.resize(copyDouble(out.data(), v.bytes.data(), 1));
            return out;
        case kTypeDate: {
            DateValue d;
            std::memcpy(&d, v.bytes.data(), 4);
            out.resize(putDate(out.data(), d));
            return out;
        }
        case kTypeShortBytes: {
            // A single length byte can describe at most 255 bytes; media below use a four-byte
            // length, so 300 becomes 00 00 01 2C.
            Bytes b{static_cast<uint8_t>(v.bytes.size())};
            b.insert(b.end(), v.bytes.begin(), v.bytes.end());
            return b;
        }
        case kTypeMedia: {
            Bytes b(4);
            putULong(b.data(), static_cast<uint32_t>(v.bytes.size()), 1);
            b.insert(b.end(), v.bytes.begin(), v.bytes.end());
            return b;
        }
        default:
            return v.bytes;  // bytes, raw bytes, texts, user values
    }
}

// For the fields of a record: the key built from their values under byte order 1, and the key
// built from rows that reach their stored image under byte order 0.
void expectSameKeys(const std::vector<Value>& fields, const std::vector<int>& segmentFields,
                    const EngineContext* context, const std::string& what) {
    Bytes image(7);  // the header is not looked at
    // Offsets rather than pointers, because an insert may move the image's buffer. Addresses are
    // formed only after the last field is in.
    std::vector<size_t> offsets;
    for (const Value& field : fields) {
        offsets.push_back(image.size());
        const Bytes stored = storedForm(field);
        image.insert(image.end(), stored.begin(), stored.end());
    }
    // Each stored value found by walking the image, as key maintenance finds it.
    const uint8_t* at = image.data() + 7;
    for (size_t k = 0; k < fields.size(); ++k) {
        // One wrong size would shift the fields behind it, so the walk must meet each recorded
        // start.
        ASSERT_EQ(at, image.data() + offsets[k]) << what;
        at += fieldValueSize(at, image.data() + image.size(), fields[k].type, context);
    }
    std::vector<SegmentDef> definitionRows, imageRows;
    for (int f : segmentFields) {
        const Value& field = fields[size_t(f)];
        definitionRows.push_back(field.row());
        SegmentDef imageRow =
            pointerRow(field.type, image.data() + offsets[size_t(f)], field.keyLength, field.order);
        imageRows.push_back(imageRow);
    }
    int16_t fromValues = 0, fromImage = 0;
    // Byte order 1 turns machine values into big-endian. The image already has that form, so its
    // key is built with 0; converting it again would undo the order.
    const Bytes a = packKey(definitionRows, 1, kPackedKeyCapacity, context, &fromValues);
    const Bytes b = packKey(imageRows, 0, kPackedKeyCapacity, context, &fromImage);
    // Checked first, since two builds that both failed could otherwise pass as equal.
    ASSERT_GT(fromValues, 0) << what;
    EXPECT_EQ(fromValues, fromImage) << what;
    EXPECT_EQ(a, b) << what;
}

TEST_F(KeyCodec, AKeyFromFieldValuesEqualsTheKeyFromTheStoredImage) {
    installCountedUserType(context());
    // The key takes only 3 characters, but the image holds the whole text. The walk must still
    // step over the full value, not the shortened one.
    Value cutText = text(kTypeText, "abcdef");
    cutText.keyLength = 3;
    Value cutCounted = counted("Hello");
    cutCounted.keyLength = 2;
    const std::vector<Value> fields = {
        number<uint8_t>(kTypeByte, 0xAB),
        number<int16_t>(kTypeShort, -300),
        number<uint16_t>(kTypeUShort, 0xBEEF, kDescending),
        number<int32_t>(kTypeLong, -123456789),
        number<uint32_t>(kTypeULong, 0x01020304u),
        number<float>(kTypeFloat, 3.75f),
        number<double>(kTypeDouble, -1e-300, kDescending),
        {kTypeRaw8, {8, 7, 6, 5, 4, 3, 2, 1}},
        text(kTypeText, "Zebra"),
        cutText,
        text(kTypeTextNoCase, ""),
        counted("abc"),
        cutCounted,
        {kTypeShortBytes, {1, 2, 3}},
        {kTypeMedia, Bytes(300, 0x5A)},
        date(25, 12, 1995),
        descending(date(1, 2, -3)),
        {kTypeUser, {3, 9, 8, 7}},
    };
    // Each pass makes a key from one field but lays out the whole record, so a size error in a
    // neighbouring field shows up too.
    for (size_t f = 0; f < fields.size(); ++f) {
        expectSameKeys(fields, {int(f)}, context(), "field " + std::to_string(f));
    }
    // These are a date, a long, a text, short bytes and a short: segments need not follow the
    // order of the fields.
    expectSameKeys(fields, {15, 3, 8, 13, 1}, context(), "five segments");
}

TEST_F(KeyCodec, RandomRecordsGiveTheSameKeysFromValuesAndImages) {
    installCountedUserType(context());
    const uint32_t seed = 4242;
    uint32_t state = seed;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after few steps, the lowest one every second
        // call, so they are shifted out before the remainders are taken.
        return state >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<Value> fields;
        const int fieldCount = 1 + int(next() % 6);
        for (int f = 0; f < fieldCount; ++f) {
            const auto type = static_cast<FieldType>(1 + next() % 15);
            const uint8_t order = next() % 2 ? kDescending : kAscending;
            Value v{type, {}, 0, order};
            switch (type) {
                case kTypeText:
                case kTypeTextNoCase: {
                    v = text(type, std::string(next() % 20, char('a' + next() % 26)));
                    // About one text in four may get a limit of up to 9, against a length of 0 to
                    // 19, so the limit can fall inside the text or beyond its end.
                    v.keyLength = int16_t(next() % 4 == 0 ? next() % 10 : 0);
                    break;
                }
                case kTypeCountedText:
                    v = counted(std::string(next() % 20, char('A' + next() % 26)));
                    v.keyLength = int16_t(next() % 4 == 0 ? next() % 10 : 0);
                    break;
                case kTypeShortBytes:
                case kTypeMedia:
                    v.bytes.assign(next() % 40, uint8_t(next()));
                    break;
                case kTypeDate:
                    // Day 0 and month 0 are included on purpose of range: the key need not hold a
                    // real date, only the same bytes from both sources.
                    v = date(int(next() % 32), int(next() % 13), int(next() % 65536) - 32768);
                    break;
                case kTypeUser:
                    v.bytes = {2, uint8_t(next()), uint8_t(next())};
                    break;
                default:
                    v.bytes.resize(fixedValueSize(type));
                    for (uint8_t& b : v.bytes) b = uint8_t(next());
                    break;
            }
            // Set after the switch, because text(), counted() and date() replace v together with
            // its order.
            v.order = order;
            fields.push_back(v);
        }
        std::vector<int> segments;
        const int segmentCount = 1 + int(next() % 4);
        // A field may be drawn more than once, so a key can repeat a segment.
        for (int s = 0; s < segmentCount; ++s) segments.push_back(int(next() % fieldCount));
        expectSameKeys(fields, segments, context(),
                       "seed " + std::to_string(seed) + ", round " + std::to_string(round));
        // A fatal assertion leaves only expectSameKeys, so the loop must stop here itself.
        if (HasFatalFailure()) return;
    }
}

// The whole road: a definition's current values, its segments refreshed from its fields, the
// image the record packer writes and the addresses that key maintenance finds in it.
TEST_F(KeyCodec, KeysOfEveryTypeAgreeWithThoseOfThePackedRecord) {
    installCountedUserType(context());
    // Makes the packer store numbers big-endian. The keys from the image are built with byte order
    // 0 and rely on that.
    context()->swapRecordPack = 1;
    const FieldType types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const int16_t count = 15;
    // The definition receives the addresses of these arrays, so they must live as long as it is
    // used.
    const char text[] = "Quor";
    const char noCase[] = "tundril";
    const uint8_t countedText[] = {5, 'H', 'e', 'l', 'l', 'o'};
    const uint8_t shortBytes[] = {9, 8, 7};
    const uint8_t user[] = {2, 0xAA, 0xBB};
    GlobalHandle media = allocGlobalHandle(300);
    ASSERT_NE(media, nullptr);
    std::memset(lockGlobalHandle(media), 0x3C, 300);
    unlockGlobalHandle(media);

    DataDef def;
    initDataDef(&def);
    ASSERT_EQ(allocFieldDefs(&def, count), kOk);
    for (int16_t i = 0; i < count; ++i) {
        const FieldType type = types[i];
        ValueSlot value;
        ReferenceKind kind = kRefInline;
        switch (type) {
            case kTypeText:
                value = addressSlot(text), kind = kRefPointer;
                break;
            case kTypeTextNoCase:
                value = addressSlot(noCase), kind = kRefPointer;
                break;
            case kTypeCountedText:
                value = addressSlot(countedText), kind = kRefPointer;
                break;
            case kTypeShortBytes:
                value = addressSlot(shortBytes), kind = kRefPointer;
                break;
            case kTypeMedia:
                value = addressSlot(media), kind = kRefHandle;
                break;
            case kTypeUser:
                value = addressSlot(user), kind = kRefPointer;
                break;
            case kTypeDate:
                // In memory the year is in machine order.
                value.bytes[0] = 29;
                value.bytes[1] = 2;
                putShort(value.bytes + 2, 2024, 0);
                break;
            default:
                // Distinct bytes in every position, so that any reordering shows.
                for (int k = 0; k < 8; ++k) value.bytes[k] = uint8_t(0x11 * (k + 1) + i);
                break;
        }
        ASSERT_EQ(setFieldDef(&def, i, type, 0, kind, &value, 0, "f", 0), kOk);
    }
    // Fields 11, 12 and 14 are the short bytes, the media and the user value; 3, 300 and 3 are the
    // sizes of the data set up above.
    ASSERT_EQ(setFieldLength(&def, 11, 3), kOk);
    ASSERT_EQ(setFieldLength(&def, 12, 300), kOk);
    ASSERT_EQ(setFieldLength(&def, 14, 3), kOk);
    // One index per field, alternating orders, and one over five fields.
    ASSERT_EQ(allocKeyDefs(&def, count + 1), kOk);
    for (int16_t i = 0; i < count; ++i) {
        ASSERT_EQ(setKeyDef(&def, i, int16_t(9 + i), kDuplicateKeys), kOk);
        ASSERT_EQ(allocSegmentDefs(&def, i, 1), kOk);
        ASSERT_EQ(setSegmentDef(&def, i, 0, i, uint8_t(i % 2)), kOk);
    }
    const int16_t wide[] = {13, 3, 8, 12, 1};
    ASSERT_EQ(setKeyDef(&def, count, 30, kUniqueKeys), kOk);
    ASSERT_EQ(allocSegmentDefs(&def, count, 5), kOk);
    for (int16_t j = 0; j < 5; ++j) ASSERT_EQ(setSegmentDef(&def, count, j, wide[j], 1), kOk);
    // Brings the fields' current values into the segments, so it must follow the last change to
    // either of them.
    ASSERT_EQ(refreshSegmentDefs(&def), kOk);

    std::vector<uint8_t> image(2048);
    const uint32_t length = packRecord(1, &def, image.data(), uint32_t(image.size()), context());
    ASSERT_GT(length, 7u);
    std::vector<FieldAddress> addresses(count + 1);
    {
        LockedArray<FieldDef> fields(def.fields);
        ASSERT_EQ(fieldValueOffsets(image.data() + kRecordHeaderSize, image.data() + length, 0,
                                    fields.get(), addresses.data(), context()),
                  kOk);
    }

    LockedArray<KeyDef> keys(def.keys);
    for (int16_t k = 0; k <= count; ++k) {
        LockedArray<SegmentDef> rows(keys[k].segments);
        // One row more than segmentCount is copied. buildPackedKey is given no count, so the row
        // behind the last segment has to come along to end the list.
        std::vector<SegmentDef> imageRows(rows.get(), rows.get() + keys[k].segmentCount + 1);
        for (int j = 0; j < keys[k].segmentCount; ++j) {
            // Only the source of the value changes; type, length and order stay as defined, so a
            // difference in the keys can come only from reading the image.
            imageRows[size_t(j)].value = addresses[size_t(rows[j].fieldNumber)];
            imageRows[size_t(j)].referenceKind = kRefPointer;
        }
        uint8_t fromValues[kPackedKeyCapacity + 1];
        uint8_t fromImage[kPackedKeyCapacity + 1];
        const int16_t a = buildPackedKey(fromValues, rows.get(), kPackedKeyCapacity, 1, context());
        const int16_t b =
            buildPackedKey(fromImage, imageRows.data(), kPackedKeyCapacity, 0, context());
        // Two header bytes and the terminator already make 3, so a longer key holds at least part
        // of a segment.
        ASSERT_GT(a, 3) << "index entry " << k;
        ASSERT_EQ(a, b) << "index entry " << k;
        EXPECT_EQ(Bytes(fromValues, fromValues + a), Bytes(fromImage, fromImage + b))
            << "index entry " << k << ", type " << int{rows[0].keyType};
    }
    freeDataDef(&def);
    freeGlobalHandle(media);
}

}  // namespace
}  // namespace tundril
