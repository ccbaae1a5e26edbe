/*
 * Drives whole record files through adds, rewrites, deletes and reads, and checks that the place
 * where images are built does not change the outcome. One test keeps two files in step, one
 * borrowing the context's blocks and one finding them taken, and compares status, current record,
 * fields and final bytes. The other tests attach a 64-byte buffer when the file is created, then
 * check that records pass through it and that an image too large for it is refused with the file
 * left as it was.
 */
#include <gtest/gtest.h>

#include "records_fixture.h"

namespace tundril {
namespace {

// Without an attached buffer, images are read into and packed in blocks that the engine context
// lends from one operation to the next, and key maintenance builds its address tables and image
// keys in such blocks too. The same random adds, rewrites, deletes and reads, with names of
// every length so that images grow and shrink, run once so and once with every block taken, so
// that each operation falls back to blocks of its own: every answer and every field read are
// the same, the blocks are given back after each operation, and the two files hold the same
// bytes.
class ImageBlockRun {
public:
    explicit ImageBlockRun(bool lent) : lent_(lent) {
        EXPECT_EQ(createRecordFile(&file_, path_.c_str(), kOpenExclusive, context_.get()), kOk);
        for (int16_t index = 9; index <= 13; ++index)
            EXPECT_EQ(setIndexOptions(&file_, index, 1), kOk);
    }

    template <typename Op>
    StatusCode run(Op op) {
        EngineContext* context = context_.get();
        uint8_t* busy[] = {&context->imageReadBusy, &context->imagePackBusy,
                           &context->fieldTableBusy, &context->imageKeyBusy};
        // A flag of 0 leaves the block free to borrow; 1 makes it look taken, which forces the
        // operation onto a block of its own.
        for (uint8_t* b : busy) *b = lent_ ? 0 : 1;
        const StatusCode status = op(&file_, table_.get(), context);
        // A borrowed block must be free again, and a flag the operation did not set must still be
        // 1. The flags then return to 0, so calls made outside run() find the blocks free.
        for (uint8_t* b : busy) {
            EXPECT_EQ(*b, lent_ ? 0 : 1);
            *b = 0;
        }
        return status;
    }
    // Closes before reading, so that the bytes compared are those of the finished file; binary
    // mode keeps them untranslated.
    std::vector<char> closeAndRead() {
        EXPECT_EQ(closeRecordFile(&file_, context_.get()), kOk);
        std::ifstream in(path_.c_str(), std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
    bool holdsBlocks() const {
        const EngineContext* c = context_.get();
        return c->imageReadBlock && c->imagePackBlock && c->fieldTableBlock && c->imageKeyBlock;
    }

private:
    bool lent_;
    quor_test::ScratchContext context_{16};
    quor_test::TempPath path_{"imageblocks"};
    RecordFile file_{};
    std::unique_ptr<TestTable> table_ = makeTable();
};

TEST(ImageBlocks, LentBlocksGiveTheAnswersAndBytesOfBlocksOfTheirOwn) {
    ImageBlockRun lent(true);
    ImageBlockRun own(false);
    // The fixed seed lets a failing step be repeated. Inputs are drawn once per step, outside the
    // two runs, so both files get the same ones.
    std::mt19937 rng(21);
    std::vector<uint32_t> records;
    auto fill = [](TestTable* t, int32_t id, const std::string& name, double value) {
        t->setLong(0, id);
        t->setText(1, name);
        t->setDouble(2, value);
        t->setDate(3, DateValue{1, 1, 2000});
        t->setFloat(4, 0.5f);
    };
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(step);
        // Values 0 to 3 add, 4 to 6 rewrite, 7 and 8 delete, and 9 reads. With no records left the
        // step adds whatever the value, so the pick of 0 below is not used.
        const int action = static_cast<int>(rng() % 10);
        const int32_t id = static_cast<int32_t>(rng() % 300);
        const std::string name(rng() % 40, static_cast<char>('a' + rng() % 26));
        const double value = static_cast<double>(rng() % 1000);
        const uint32_t pick = records.empty() ? 0 : records[rng() % records.size()];
        auto both = [&](auto op) {
            uint32_t current[2] = {0, 0};
            std::string read[2];
            StatusCode status[2];
            ImageBlockRun* runs[2] = {&lent, &own};
            for (int k = 0; k < 2; ++k) {
                // The read-back happens inside run(), so it too goes with the blocks lent or
                // taken. The record number is fetched before it, and the fields are scribbled over
                // so that the text and id compared come from the file.
                status[k] = runs[k]->run([&](RecordFile* f, TestTable* t, EngineContext* c) {
                    const StatusCode s = op(f, t, c);
                    getCurrentRecord(f, &current[k]);
                    t->scribble(0);
                    if (s == kOk && readCurrentRecord(f, t->def(), c) == kOk)
                        read[k] = t->getText(1) + "/" + std::to_string(t->getLong(0));
                    return s;
                });
            }
            EXPECT_EQ(status[0], status[1]);
            EXPECT_EQ(current[0], current[1]);
            EXPECT_EQ(read[0], read[1]);
            return std::make_pair(status[0], current[0]);
        };
        if (action < 4 || records.empty()) {
            const auto [status, number] = both([&](RecordFile* f, TestTable* t, EngineContext* c) {
                fill(t, id, name, value);
                return addRecord(f, t->def(), c);
            });
            // After a successful add the current record is the new one, so this is the number
            // later steps pick from.
            if (status == kOk) records.push_back(number);
        } else if (action < 7) {
            both([&](RecordFile* f, TestTable* t, EngineContext* c) {
                // The record is read first because the fields were scribbled over: id, date and
                // float must keep their stored values while text and double change.
                StatusCode s = setCurrentRecord(f, pick);
                if (s == kOk) s = readCurrentRecord(f, t->def(), c);
                if (s != kOk) return s;
                t->setText(1, name);
                t->setDouble(2, value);
                return rewriteRecord(f, t->def(), c);
            });
        } else if (action < 9) {
            const auto [status, number] = both([&](RecordFile* f, TestTable* t, EngineContext* c) {
                const StatusCode s = setCurrentRecord(f, pick);
                return s == kOk ? deleteRecord(f, t->def(), c) : s;
            });
            if (status == kOk) records.erase(std::find(records.begin(), records.end(), pick));
        } else {
            both([&](RecordFile* f, TestTable* t, EngineContext* c) {
                const StatusCode s = setCurrentRecord(f, pick);
                return s == kOk ? readCurrentRecord(f, t->def(), c) : s;
            });
        }
        if (::testing::Test::HasFailure()) return;
    }
    // Asked before closeAndRead(), which runs with the flags back at 0 and so no longer keeps the
    // second run from borrowing.
    EXPECT_TRUE(lent.holdsBlocks());
    EXPECT_FALSE(own.holdsBlocks());
    const std::vector<char> lentBytes = lent.closeAndRead();
    // Two files that could not be read would give two empty vectors and compare equal, hence the
    // check on the size.
    EXPECT_GT(lentBytes.size(), 0u);
    EXPECT_EQ(lentBytes, own.closeAndRead());
}

// Records packed in and read into a buffer attached at open, by address or by handle.
class AttachedBuffer : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        // Allocated for both kinds, so TearDown() can free it whatever the parameter: 1 attaches
        // the member array, 2 the handle.
        handle_ = allocGlobalHandle(64);
        spec_ =
            GetParam() == 1 ? RecordBufferSpec{1, bytes_, 64} : RecordBufferSpec{2, handle_, 64};
        ASSERT_EQ(createRecordFileEx(&file_, path_.c_str(), kOpenExclusive, &spec_, context_.get()),
                  kOk);
    }
    void TearDown() override {
        // The file may already be closed when a test stops early. If open, it is closed before the
        // handle it may be using is freed.
        if (checkRecordFile(&file_) == kFileOpen) {
            EXPECT_EQ(closeRecordFile(&file_, context_.get()), kOk);
        }
        freeGlobalHandle(handle_);
    }
    StatusCode add(int32_t id, const std::string& text) {
        table_.setLong(0, id);
        table_.setText(1, text);
        return addRecord(&file_, table_.def(), context_.get());
    }

    quor_test::ScratchContext context_{8};
    quor_test::TempPath path_{"attached"};
    RecordFile file_{};
    uint8_t bytes_[64] = {};
    GlobalHandle handle_ = nullptr;
    RecordBufferSpec spec_{};
    // The text field allows 100, so a text of 60 is stopped by the buffer and not by the table.
    TestTable table_{{{kTypeLong}, {kTypeText, 100}}, {{9, kUniqueKeys, {{0, 0}}}}};
};

TEST_P(AttachedBuffer, RecordsGoThroughIt) {
    ASSERT_EQ(add(1, "one"), kOk);
    ASSERT_EQ(add(2, "two"), kOk);
    ASSERT_EQ(setCurrentRecord(&file_, 1), kOk);
    table_.scribble(0);
    ASSERT_EQ(readCurrentRecord(&file_, table_.def(), context_.get()), kOk);
    EXPECT_EQ(table_.getText(1), "one");
    table_.setText(1, "uno");
    ASSERT_EQ(rewriteRecord(&file_, table_.def(), context_.get()), kOk);
    table_.scribble(0);
    ASSERT_EQ(readCurrentRecord(&file_, table_.def(), context_.get()), kOk);
    EXPECT_EQ(table_.getLong(0), 1);
    EXPECT_EQ(table_.getText(1), "uno");
    ASSERT_EQ(deleteRecord(&file_, table_.def(), context_.get()), kOk);
    ASSERT_EQ(setCurrentRecord(&file_, 2), kOk);
    ASSERT_EQ(readCurrentRecord(&file_, table_.def(), context_.get()), kOk);
    EXPECT_EQ(table_.getText(1), "two");
}

TEST_P(AttachedBuffer, ImageLargerThanTheBufferIsRefused) {
    ASSERT_EQ(add(1, "one"), kOk);
    const int32_t next = file_.nextRecordNumber;
    // Head 7, long 4 and text 60 + 1 make 72 bytes, over the 64 attached. The record count, the
    // next number and index 9 must show no trace of the add.
    EXPECT_EQ(add(2, std::string(60, 'x')), kBufferOverflow);
    EXPECT_EQ(file_.recordCount, 1);
    EXPECT_EQ(file_.nextRecordNumber, next);
    table_.setLong(0, 2);
    EXPECT_EQ(findRecordByKey(&file_, 9, table_.def(), kFindEqual, context_.get()), kNotFound);
    // A rewrite to an image that does not fit leaves the record as it was.
    ASSERT_EQ(setCurrentRecord(&file_, 1), kOk);
    table_.setLong(0, 1);
    table_.setText(1, std::string(60, 'y'));
    EXPECT_EQ(rewriteRecord(&file_, table_.def(), context_.get()), kBufferOverflow);
    table_.scribble(0);
    ASSERT_EQ(readCurrentRecord(&file_, table_.def(), context_.get()), kOk);
    EXPECT_EQ(table_.getText(1), "one");
    // Opened again with a smaller buffer, the stored image no longer fits in it.
    ASSERT_EQ(closeRecordFile(&file_, context_.get()), kOk);
    // The copy keeps kind and address and changes only the size. The record "one" takes 7 + 4 + 4
    // = 15 bytes, over the 10 given; opening still succeeds, and it is the read that fails.
    RecordBufferSpec small = spec_;
    small.size = 10;
    ASSERT_EQ(openRecordFileEx(&file_, path_.c_str(), kOpenExclusive, &small, 1, context_.get()),
              kOk);
    ASSERT_EQ(setCurrentRecord(&file_, 1), kOk);
    EXPECT_EQ(readCurrentRecord(&file_, table_.def(), context_.get()), kBufferOverflow);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AttachedBuffer, ::testing::Values(1u, 2u));

}  // namespace
}  // namespace tundril
