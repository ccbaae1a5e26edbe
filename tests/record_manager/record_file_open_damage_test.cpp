// Damaged header areas: every single-byte change of the 438 header bytes, with a few values
// each, opens the file or answers a status code; whatever opens can be read through and closed,
// and nothing is left open or allocated afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "btree.h"
#include "file_header.h"
#include "record_file_create.h"
#include "record_file_open.h"
#include "record_operations.h"
#include "scratch_record_file.h"
#include "temp_path.h"
#include "test_table.h"

namespace {

using namespace tundril;
using quor_test::readWholeFile;
using quor_test::ScratchContext;
using quor_test::TempPath;
using quor_test::writeWholeFile;

using Bytes = std::vector<uint8_t>;

constexpr int kRecords = 40;
constexpr int16_t kNumberIndex = 9;

quor_test::TestTable smallTable() {
    return quor_test::TestTable({{kTypeLong}, {kTypeText, 80}},
                                {{kNumberIndex, kUniqueKeys, {{0, kAscending}}}});
}

void setRecord(quor_test::TestTable* table, int32_t number) {
    table->setLong(0, number);
    table->setText(1, "record " + std::to_string(number) + std::string(number % 50, '+'));
}

// A closed file of a few records, as the system writes it.
Bytes cleanFile(const TempPath& path) {
    ScratchContext context(50);
    quor_test::TestTable table = smallTable();
    RecordFile file{};
    EXPECT_EQ(createRecordFile(&file, path.c_str(), kOpenExclusive, context.get()), kOk);
    EXPECT_EQ(setIndexOptions(&file, kNumberIndex, 1), kOk);
    for (int32_t n = 1; n <= kRecords; ++n) {
        setRecord(&table, n * 7 % kRecords);
        EXPECT_EQ(addRecord(&file, table.def(), context.get()), kOk);
    }
    EXPECT_EQ(closeRecordFile(&file, context.get()), kOk);
    return readWholeFile(path.str());
}

// Opens the file as the deliverables do; what opens is read through along both indexes and
// closed. Answers the open's code.
StatusCode openAndRead(const TempPath& path) {
    ScratchContext context(4);
    quor_test::TestTable table = smallTable();
    RecordFile file{};
    const StatusCode opened = openRecordFile(&file, path.c_str(), kOpenExclusive, context.get());
    if (opened != kOk) return opened;
    for (int16_t index : {static_cast<int16_t>(kDataIndex), kNumberIndex}) {
        StatusCode step = positionRecord(&file, index, kStepFirst, context.get());
        for (int n = 0; step == kOk && n <= kRecords; ++n) {
            const StatusCode read = readCurrentRecord(&file, table.def(), context.get());
            EXPECT_LE(read, kNotFound);
            step = positionRecord(&file, index, kStepNext, context.get());
        }
        EXPECT_TRUE(step == kNotFound || step < 0) << step;
        const StatusCode logical = gotoLogicalRecord(&file, index, kRecords / 2, context.get());
        EXPECT_LE(logical, kNotFound);
    }
    EXPECT_LE(closeRecordFile(&file, context.get()), kOk);
    return kOk;
}

// The signature letter that stands at an offset, or 0 where none does.
char signatureLetterAt(int offset) {
    for (int k = 0; k < kSignatureLength; ++k)
        if (kSignatureOffsets[k] == offset) return kSignature[k];
    return 0;
}

// What the open must answer for a changed byte, where the header's rules say.
void expectOpenOf(int offset, uint8_t value, StatusCode opened) {
    const char letter = signatureLetterAt(offset);
    const bool letterKept = value == static_cast<uint8_t>(letter) ||
                            (offset == 0 && value == static_cast<uint8_t>(kFormatLetter));
    if (letter != 0 && !letterKept) {
        EXPECT_EQ(opened, kDiskErrorReadingHeader);
    } else if (offset == 3 && value != 0) {
        EXPECT_EQ(opened, kFileNotClosedProperly);
    } else {
        EXPECT_LE(opened, kOk);
    }
}

TEST(RecordFileOpenDamage, EverySingleByteChangeOfTheHeaderOpensOrAnswersACode) {
    const TempPath path("header_damage");
    const Bytes clean = cleanFile(path);
    ASSERT_GT(clean.size(), 1024u);
    const int64_t blocksBefore = liveGlobalBlocks();
    int opened = 0;
    int refused = 0;
    for (int offset = 0; offset < kFileHeaderSize; ++offset) {
        const uint8_t original = clean[offset];
        const uint8_t values[] = {static_cast<uint8_t>(original ^ 0x01),
                                  static_cast<uint8_t>(original ^ 0x80), 0x00, 0xFF,
                                  static_cast<uint8_t>(original + 0x10)};
        for (uint8_t value : values) {
            if (value == original) continue;
            SCOPED_TRACE("byte " + std::to_string(offset) + " := " + std::to_string(value));
            Bytes damaged = clean;
            damaged[offset] = value;
            ASSERT_TRUE(writeWholeFile(path.str(), damaged));
            const StatusCode status = openAndRead(path);
            expectOpenOf(offset, value, status);
            (status == kOk ? opened : refused) += 1;
            // Nothing of the open outlives it: no handle, no block.
            FileIdentity identity;
            ASSERT_EQ(osOpenFile(&identity, path.c_str(), kOpenExclusive), 0);
            ASSERT_EQ(osCloseFile(&identity, kOpenExclusive), 0);
            ASSERT_EQ(liveGlobalBlocks(), blocksBefore);
        }
    }
    // Both outcomes occur: the test reaches the reads as well as the refusals.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

TEST(RecordFileOpenDamage, TheUndamagedFileOpensAndReadsWhole) {
    const TempPath path("header_damage_clean");
    const Bytes clean = cleanFile(path);
    ASSERT_TRUE(writeWholeFile(path.str(), clean));
    EXPECT_EQ(openAndRead(path), kOk);
    // A file that was only read is left as it was.
    EXPECT_EQ(readWholeFile(path.str()), clean);
}

}  // namespace
