/*
 * Makes a packed key current in an index's cursor and checks the rows currentKeyRows unpacks from
 * it, or the status it returns when there is no usable key. makeCurrent must run first for the
 * same file and index, as the cursor is the only link between the two calls.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "byte_order.h"
#include "engine_context_layout.h"
#include "index_cursor.h"
#include "key_codec.h"
#include "key_entry.h"
#include "key_rows.h"
#include "record_file.h"

namespace tundril {
namespace {

class CurrentKeyRows : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = std::make_unique<EngineContext>();
        file_ = std::make_unique<RecordFile>();
        ASSERT_EQ(initRecordFile(file_.get()), kOk);
        file_->options.option[kOptKeepCursors] = 1;
    }
    void TearDown() override { freeCursors(file_.get(), kIndexCount); }

    // Makes an entry with the given key current in the index's cursor.
    void makeCurrent(int index, const std::vector<uint8_t>& key) {
        std::vector<uint8_t> entry(kEntryKeyOffset, 0);
        entry[0] = kEntryHasKey | 0x01;
        putLong(entry.data() + kEntryRecordOffset, 17, 1);
        entry.insert(entry.end(), key.begin(), key.end());
        // The entry is a local vector, gone when this method returns, so the later reads depend on
        // the cursor's own copy. No length is stored in the entry; its end is passed as a pointer.
        ASSERT_EQ(setCursor(file_.get(), index, entry.data(), entry.data() + entry.size(), 5, 0, 1),
                  kOk);
    }

    std::unique_ptr<EngineContext> context_;
    std::unique_ptr<RecordFile> file_;
};

TEST_F(CurrentKeyRows, TheCursorsKeyBecomesRows) {
    const int32_t number = 300;
    const char text[] = "abc";
    makeCurrent(9, quor_test::packKey({quor_test::inlineRow(kTypeLong, &number, 4, kDescending),
                                       quor_test::pointerRow(kTypeText, text)}));
    SegmentDef rows[4];
    ASSERT_EQ(currentKeyRows(file_.get(), 9, rows, 3, 1, context_.get()), kOk);
    EXPECT_EQ(rows[0].keyType, kTypeLong);
    EXPECT_EQ(rows[0].order, kDescending);
    EXPECT_EQ(rows[0].referenceKind, kRefInline);
    EXPECT_EQ(getLong(rows[0].value.bytes, 0), 300);
    EXPECT_EQ(rows[1].keyType, kTypeText);
    EXPECT_STREQ(static_cast<const char*>(slotAddress(rows[1].value)), "abc");
    // The rows reach the file's key scratch area, not the cursor's own copy.
    EXPECT_EQ(slotAddress(rows[1].value), file_->keyScratch + 6);
    EXPECT_EQ(rows[2].keyType, kTypeEnd);
}

TEST_F(CurrentKeyRows, PassesOnTheCursorsFailures) {
    SegmentDef rows[4];
    // No cursor was set for index 9 in this test's fresh file.
    EXPECT_EQ(currentKeyRows(file_.get(), 9, rows, 3, 1, context_.get()), kNoCurrentRecord);
    // A saved key that ends before its terminator.
    makeCurrent(10, {0, 7, 4, 0, 0, 0, 1});
    // A whole integer key takes 8 bytes and this one has 7, so unpacking has to stop at the end of
    // the saved key.
    EXPECT_EQ(currentKeyRows(file_.get(), 10, rows, 3, 1, context_.get()), kBufferOverflow);
}

}  // namespace
}  // namespace tundril
