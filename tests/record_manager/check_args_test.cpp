// The argument check: each rule, and which one wins when several fail at once.
#include "check_args.h"

#include <gtest/gtest.h>

#include <vector>

#include "scratch_record_file.h"

namespace {

using namespace tundril;
using quor_test::ScratchContext;
using quor_test::ScratchRecordFile;

// The state of the file handed to checkArgs; kNone passes a null pointer.
enum class FileKind { kNone, kOpen, kClosed, kDamaged };
// Stands for a null row pointer, unlike 0, which gives an array holding just the end row.
constexpr int kNoRows = -1;

// One call of checkArgs with the code it must answer; the text in what is printed when the answer
// differs.
struct CheckCase {
    const char* what;
    FileKind file;
    int16_t index;
    int segments;  // segment rows before the end row; more than 102 means no end row in reach
    int32_t dataLength;
    DuplicateType duplicates;
    StatusCode expected;
};

// In precedence order: each case breaks the rule it names and every rule after it.
const CheckCase kCases[] = {
    {"closed file before everything", FileKind::kClosed, 0, 102, -1, 'u', kFileNotOpen},
    {"damaged file", FileKind::kDamaged, 0, 102, -1, 'u', kFileNotOpen},
    {"index 0 before rows", FileKind::kOpen, 0, 102, -1, 'u', kInvalidIndexNumber},
    {"index 41", FileKind::kOpen, 41, 102, -1, 'u', kInvalidIndexNumber},
    {"negative index", FileKind::kOpen, -3, kNoRows, 0, 'D', kInvalidIndexNumber},
    {"index 0 without a file", FileKind::kNone, 0, kNoRows, 0, 'D', kInvalidIndexNumber},
    {"102 segments before the length", FileKind::kOpen, 40, 102, -1, 'u', kTooManyKeySegments},
    {"no end row at all", FileKind::kOpen, 1, 200, 0, 'D', kTooManyKeySegments},
    {"negative length before the type", FileKind::kOpen, 40, 101, -1, 'u', kInvalidDataLength},
    {"lower-case duplicate type", FileKind::kOpen, 40, 101, 0, 'u', kInvalidDuplicateType},
    {"duplicate type 0", FileKind::kOpen, 1, 0, 5, 0, kInvalidDuplicateType},
    {"101 segments, 'U'", FileKind::kOpen, 40, 101, 0, 'U', kOk},
    {"index 1, no rows, 'D'", FileKind::kOpen, 1, kNoRows, 1 << 30, 'D', kOk},
    {"only the end row", FileKind::kOpen, 20, 0, 0, 'D', kOk},
    {"no file given", FileKind::kNone, 40, 3, 0, 'U', kOk},
};

// Builds segments + 1 rows of a valid type and turns the last into the end row. 101 puts it at
// position 101, which is accepted; 102 puts it one too far. 200 gives 201 rows without an end row,
// so the check has to stop counting by itself.
std::vector<SegmentDef> rowsOf(int segments) {
    std::vector<SegmentDef> rows(static_cast<size_t>(segments) + 1);
    for (SegmentDef& row : rows) row.keyType = kTypeLong;
    if (segments <= 102) rows.back().keyType = kTypeEnd;
    return rows;
}

class CheckArgsTest : public ::testing::TestWithParam<CheckCase> {
protected:
    // The file is built from the context, so context must stay declared before file: members are
    // constructed in order of declaration and destroyed in reverse.
    CheckArgsTest() : context(4), file(context, "check_args") {}
    ScratchContext context;
    ScratchRecordFile file;
};

TEST_P(CheckArgsTest, AnswersTheFirstRuleThatFails) {
    const CheckCase& c = GetParam();
    ASSERT_TRUE(file.ok());
    const RecordFile* given = nullptr;
    switch (c.file) {
        case FileKind::kNone:
            break;
        case FileKind::kOpen:
            given = file.get();
            break;
        case FileKind::kClosed:
            setFileState(file.get(), kFileClosed);
            given = file.get();
            break;
        case FileKind::kDamaged:
            // Overwriting the guard field alone makes the file count as not open, although its
            // state still says open.
            file->guardT = 'x';
            given = file.get();
            break;
    }
    // kNoRows is -1 and would give rowsOf an empty vector, on which back() is undefined; 0 keeps
    // one row, which is then not passed on.
    const std::vector<SegmentDef> rows = rowsOf(c.segments < 0 ? 0 : c.segments);
    const SegmentDef* rowsGiven = c.segments == kNoRows ? nullptr : rows.data();
    EXPECT_EQ(checkArgs(given, c.index, rowsGiven, c.dataLength, c.duplicates), c.expected)
        << c.what;
    // Undoes the changes of the switch before the fixture is destroyed. The check above is an
    // EXPECT, so this also runs after a wrong answer.
    file->guardT = 'T';
    setFileState(file.get(), kFileOpen);
}

INSTANTIATE_TEST_SUITE_P(Rules, CheckArgsTest, ::testing::ValuesIn(kCases));

TEST(CheckArgsEdges, EveryIndexFrom1To40Passes) {
    // With no file and no rows, the index is the one argument that varies, so a refusal points to
    // its range.
    for (int16_t index = kFirstKeyIndex; index <= kLastKeyIndex; ++index) {
        EXPECT_EQ(checkArgs(nullptr, index, nullptr, 0, kDuplicateKeys), kOk) << index;
    }
}

}  // namespace
