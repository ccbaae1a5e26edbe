// A scratch record file with B-tree indexes to test, and helpers that speak in typed keys,
// record numbers and data bytes: insert, replace, delete, search, the four moves, logical
// positions, the invariant checker, and closing and opening the file again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "btree.h"
#include "message_box_recorder.h"
#include "platform.h"
#include "record_definition.h"
#include "scratch_record_file.h"

namespace quor_test {

using Bytes = std::vector<uint8_t>;

// A key of one of the shapes the tests use; its rows reach the value inside the key, which
// must therefore outlive them.
struct TestKey {
    enum class Shape { kNone, kInt, kDescendingInt, kText, kIntText, kDouble };
    Shape shape = Shape::kNone;
    int32_t number = 0;
    std::string text;
    double real = 0;

    static TestKey none() { return {}; }
    static TestKey integer(int32_t v) { return {Shape::kInt, v, {}, 0}; }
    static TestKey descending(int32_t v) { return {Shape::kDescendingInt, v, {}, 0}; }
    static TestKey word(std::string s) { return {Shape::kText, 0, std::move(s), 0}; }
    static TestKey pair(int32_t v, std::string s) { return {Shape::kIntText, v, std::move(s), 0}; }
    static TestKey floating(double d) { return {Shape::kDouble, 0, {}, d}; }

    // The rows with their end row, or empty for a key without segments.
    std::vector<tundril::SegmentDef> rows() const;
    // The packed key, as a cursor saves it; empty without segments.
    Bytes packed() const;
    std::string describe() const;
};

// The order the index keeps: a < b (keys first; same shapes only).
int compareTestKeys(const TestKey& a, const TestKey& b);

struct Found {
    tundril::StatusCode result = 0;
    uint16_t tie = 0;
    uint32_t record = 0;     // the file's last record found
    Bytes data;              // what was delivered
    int32_t fullLength = 0;  // the entry's data length as the file reports it
    Bytes key;               // the cursor's saved key, length field included
};

class BtreeFixture {
public:
    explicit BtreeFixture(int32_t slots = 50, const char* stem = "btree");

    tundril::RecordFile* file() const { return file_.get(); }
    tundril::EngineContext* context() const { return context_.get(); }
    ScratchRecordFile& scratch() { return file_; }
    const MessageBoxRecorder& boxes() const { return boxes_; }

    void setCounted(int16_t index, bool counted);

    tundril::StatusCode insert(int16_t index, const TestKey& key, uint32_t record,
                               const Bytes& data = {}, uint8_t duplicates = 'D');
    tundril::StatusCode replace(int16_t index, const TestKey& key, uint32_t record,
                                const Bytes& data = {});
    tundril::StatusCode erase(int16_t index, const TestKey& key, uint32_t record);
    tundril::StatusCode eraseCurrent(int16_t index);
    // New data for a keyless entry, in its leaf where replaceEntryInLeaf takes it, else by
    // erase and insert (duplicates allowed), as a record's rewrite stores its image.
    tundril::StatusCode rewriteInLeaf(int16_t index, uint32_t record, const Bytes& data);

    // capacity < 0: the data comes in a new pointer block of its full length.
    Found search(int16_t index, const TestKey& key, uint32_t record, int32_t capacity = -1);
    Found step(int16_t index, tundril::StepDirection direction, int32_t capacity = -1);
    Found logical(int16_t index, int32_t position, int32_t capacity = -1);

    // The invariant checker's findings, as one text; empty when sound.
    std::string check();
    // The same without the message boxes, for tests that make the platform show them.
    std::string checkTrees();
    // Closes the file (writing everything) and opens it again, as a later session would.
    void reopen();

    // Entries keyed and numbered 1 to count, each with 1,500 data bytes in ascending order:
    // the rightmost leaf is filled to its last byte, so that entries are cut across leaves.
    void fillWithCutEntries(int16_t index, uint32_t count);
    // An entry that ends its leaf cut in two, with its piece first in the next leaf: its
    // record number (0 when there is none) and its leaf.
    struct CutEntry {
        uint32_t record = 0;
        int32_t leaf = -1;
    };
    CutEntry findEntryCutAcrossLeaves(int16_t index, uint32_t count);

    // A counted index of keys 2, 4, ... 2 * count numbered 1 to count, every fifth with 1,500
    // data bytes (in pieces and overflow chains), the others with 120.
    void fillMixed(int16_t index, int32_t count);
    // Runs op with the nth lock of global memory failing; *struck says whether one failed.
    template <typename Op>
    tundril::StatusCode withNthLockFailing(int nth, Op op, bool* struck) {
        const size_t before = boxes_.boxes().size();
        tundril::failNthGlobalLock(nth);
        const tundril::StatusCode status = op();
        tundril::failNthGlobalLock(0);
        *struck = boxes_.boxes().size() != before;
        return status;
    }

    // The node that the index's root names, or -1.
    int32_t root(int16_t index) const;
    int16_t height(int16_t index) const;

private:
    Found finish(tundril::StatusCode result, uint16_t tie, tundril::DataSpec* spec, int16_t index,
                 int32_t capacity, const Bytes& buffer);

    MessageBoxRecorder boxes_;  // no test opens a real box; one that would shows as a failure
    ScratchContext context_;
    ScratchRecordFile file_;
};

// Data bytes that tell their entry apart: a pattern seeded by the record number.
Bytes patternData(uint32_t record, int32_t length);

}  // namespace quor_test
