/*
 * Drives the B-tree engine with typed keys, record numbers and byte vectors on one scratch file,
 * and gathers what the engine reports. Each key first becomes segment rows, and those go to the
 * engine as a bare pointer, null for a key without segments. The reading helpers share one path:
 * specFor prepares the destination, the engine call runs, and finish turns the file's last-found
 * fields and the index's cursor into a Found. Those fields belong to the latest call, so finish
 * must run before the next operation on the file. The fill helpers build trees of known content
 * through insert, and the check helpers turn the findings into text.
 */
#include "btree_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

#include "btree_checker.h"
#include "btree_support.h"
#include "engine_context_layout.h"
#include "index_cursor.h"
#include "key_rows.h"
#include "platform.h"

namespace quor_test {

using namespace tundril;

// Builds one row per segment, in key order, and closes the list with an end row. A key without
// segments gives an empty vector with no end row, which is how the callers know to pass a null
// pointer instead.
std::vector<SegmentDef> TestKey::rows() const {
    std::vector<SegmentDef> rows;
    switch (shape) {
        case Shape::kNone:
            return rows;
        case Shape::kInt:
            rows.push_back(inlineRow(kTypeLong, &number, 4));
            break;
        case Shape::kDescendingInt:
            rows.push_back(inlineRow(kTypeLong, &number, 4, kDescending));
            break;
        case Shape::kText:
            rows.push_back(pointerRow(kTypeTextNoCase, text.c_str()));
            break;
        case Shape::kIntText:
            rows.push_back(inlineRow(kTypeLong, &number, 4));
            rows.push_back(pointerRow(kTypeTextNoCase, text.c_str()));
            break;
        case Shape::kDouble:
            rows.push_back(inlineRow(kTypeDouble, &real, 8));
            break;
    }
    // The engine receives only the address of the first row, so the end row is what marks where
    // the list stops.
    rows.push_back(endRow());
    return rows;
}

Bytes TestKey::packed() const {
    std::vector<SegmentDef> all = rows();
    // Without this return a key without segments would reach pop_back on an empty vector, which is
    // undefined behaviour.
    if (all.empty()) return {};
    // Only the segments themselves are to be packed, so the end row that rows() adds comes off
    // again.
    all.pop_back();
    return packKey(all);
}

std::string TestKey::describe() const {
    std::ostringstream out;
    switch (shape) {
        case Shape::kNone:
            out << "(no key)";
            break;
        case Shape::kInt:
            out << number;
            break;
        case Shape::kDescendingInt:
            out << "desc " << number;
            break;
        case Shape::kText:
            out << '"' << text << '"';
            break;
        case Shape::kIntText:
            out << number << "/\"" << text << '"';
            break;
        case Shape::kDouble:
            out << real;
            break;
    }
    return out.str();
}

int compareTestKeys(const TestKey& a, const TestKey& b) {
    // Needs only operator< and gives -1, 0 or 1: sign(3, 5) is -1, sign(5, 3) is 1.
    auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (a.shape) {
        case TestKey::Shape::kNone:
            return 0;
        case TestKey::Shape::kInt:
            return sign(a.number, b.number);
        case TestKey::Shape::kDescendingInt:
            // The operands are swapped, so the larger number sorts first: 5 against 3 gives -1.
            return sign(b.number, a.number);
        case TestKey::Shape::kText:
            return sign(a.text, b.text);
        case TestKey::Shape::kIntText: {
            // The number decides alone unless it ties; only then does the text count, as the
            // second segment of the key.
            const int first = sign(a.number, b.number);
            return first != 0 ? first : sign(a.text, b.text);
        }
        case TestKey::Shape::kDouble:
            return sign(a.real, b.real);
    }
    return 0;
}

// Fills the bytes from a linear congruential sequence seeded by the record number. The same record
// gives the same bytes on every call, and a shorter length gives a prefix of a longer one, so
// expected data can be computed again instead of stored. The length must not be negative, since
// the cast would turn it into a huge size.
Bytes patternData(uint32_t record, int32_t length) {
    Bytes data(static_cast<size_t>(length));
    uint32_t x = record * 2654435761u + 12345u;
    for (auto& b : data) {
        x = x * 1103515245u + 12345u;
        // The low bits of a generator that wraps at 32 bits repeat after short periods, so bits 16
        // to 23 are taken. For record 0 the first x is 3554416254, or 54236 after the shift, which
        // gives the byte 0xDC.
        b = static_cast<uint8_t>(x >> 16);
    }
    return data;
}

BtreeFixture::BtreeFixture(int32_t slots, const char* stem)
    : context_(slots), file_(context_, stem) {
    // A constructor cannot use gtest's fatal assertions, so a failed setup is recorded here and
    // the test goes on.
    EXPECT_TRUE(file_.ok());
}

// Writes the whole attribute value, so false clears every attribute and true leaves the counting
// one alone. fillMixed calls it before its first insert, so that counting applies from the first
// entry on.
void BtreeFixture::setCounted(int16_t index, bool counted) {
    setIndexAttributes(file(), index, counted ? kIndexCountsRecords : 0);
    file()->modified = 1;
}

StatusCode BtreeFixture::insert(int16_t index, const TestKey& key, uint32_t record,
                                const Bytes& data, uint8_t duplicates) {
    const auto rows = key.rows();
    // The local vector keeps the rows alive during the call. The null is spelled out because
    // data() of an empty vector need not return null.
    return insertKeyEntry(file(), index, rows.empty() ? nullptr : rows.data(), record,
                          data.empty() ? nullptr : data.data(), static_cast<int32_t>(data.size()),
                          duplicates, context());
}

StatusCode BtreeFixture::replace(int16_t index, const TestKey& key, uint32_t record,
                                 const Bytes& data) {
    const auto rows = key.rows();
    return insertOrReplaceEntry(file(), index, rows.empty() ? nullptr : rows.data(), record,
                                data.empty() ? nullptr : data.data(),
                                static_cast<int32_t>(data.size()), context(),
                                context()->entryScratch1);
}

StatusCode BtreeFixture::erase(int16_t index, const TestKey& key, uint32_t record) {
    const auto rows = key.rows();
    return deleteKeyEntry(file(), index, rows.empty() ? nullptr : rows.data(), record, context());
}

// Tries the rewrite in the leaf first and falls back to erase and insert only when the stage still
// says that nothing was tried. The index must be one without key segments, since each call passes
// a null key.
StatusCode BtreeFixture::rewriteInLeaf(int16_t index, uint32_t record, const Bytes& data) {
    const uint8_t* bytes = data.empty() ? nullptr : data.data();
    const auto length = static_cast<int32_t>(data.size());
    LeafReplaceStage stage = LeafReplaceStage::kNotTried;
    const StatusCode status =
        replaceEntryInLeaf(file(), index, record, bytes, length, &stage, context());
    // Once the attempt has begun, its status is final, failure included; a fallback then would
    // work on an entry the attempt may already have touched.
    if (stage != LeafReplaceStage::kNotTried) return status;
    const StatusCode erased = deleteKeyEntry(file(), index, nullptr, record, context());
    // A failed erase stops here, so a second entry for the same record is not added beside the old
    // one.
    if (erased != kOk) return erased;
    return insertKeyEntry(file(), index, nullptr, record, bytes, length, kDuplicateKeys, context());
}

// Takes no key or record number: the index's cursor names the entry, so a search or step must have
// placed it first.
StatusCode BtreeFixture::eraseCurrent(int16_t index) {
    return deleteCursorEntry(file(), index, context());
}

namespace {

// Prepares the destination of a read. A negative capacity asks for a pointer block and leaves the
// buffer empty. Otherwise the spec keeps the raw address of the buffer, which must not be resized
// before finish has read it.
DataSpec specFor(int32_t capacity, Bytes* buffer) {
    DataSpec spec;
    if (capacity < 0) {
        spec.kind = kDataIntoPointer;
        return spec;
    }
    // One byte more than the engine is told of, all set to 0xA5: for capacity 10 the buffer has 11
    // bytes, and finish checks the one at index 10. Capacity 0 still gets a valid address.
    buffer->assign(static_cast<size_t>(capacity) + 1, 0xA5);
    spec.kind = kDataIntoBuffer;
    spec.address = buffer->data();
    spec.length = capacity;
    return spec;
}

}  // namespace

Found BtreeFixture::finish(StatusCode result, uint16_t tie, DataSpec* spec, int16_t index,
                           int32_t capacity, const Bytes& buffer) {
    Found found;
    found.result = result;
    found.tie = tie;
    found.record = static_cast<uint32_t>(file()->lastRecordFound);
    found.fullLength = file()->lastDataLength;
    // A search that stops on a greater entry has still reached one, so its data and key are
    // collected as for an exact hit.
    const bool reached = result == kOk || result == kPositionedOnGreater;
    if (capacity < 0) {
        if (reached && spec->address) {
            const auto* p = static_cast<const uint8_t*>(spec->address);
            found.data.assign(p, p + spec->length);
        }
        // The block belongs to the caller once delivered, so it is freed whatever the result was,
        // after its bytes have been copied.
        if (spec->address) freeGlobalPtr(spec->address);
    } else if (reached) {
        // Takes only the bytes delivered, so the 0xA5 filling never shows up as data. With a short
        // buffer this is less than fullLength.
        found.data.assign(buffer.begin(), buffer.begin() + file()->lastDataDelivered);
        // Nothing is written past the caller's capacity.
        EXPECT_EQ(buffer[static_cast<size_t>(capacity)], 0xA5);
    }
    if (reached) {
        uint8_t key[256];
        int32_t length = 0;
        // The cursor hands out its key without the length field; put it back.
        if (getCursorKey(file(), index, key, sizeof key, &length) == kOk) {
            // The length field is two bytes, high byte first, and counts itself: a 5-byte cursor
            // key gives 7, stored as 00 07. This makes the result comparable with TestKey::packed.
            const int32_t total = length + 2;
            found.key = {static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total)};
            found.key.insert(found.key.end(), key, key + length);
        }
    }
    return found;
}

Found BtreeFixture::search(int16_t index, const TestKey& key, uint32_t record, int32_t capacity) {
    Bytes buffer;
    DataSpec spec = specFor(capacity, &buffer);
    const auto rows = key.rows();
    uint16_t tie = 0;
    const StatusCode result =
        searchAndRead(file(), index, rows.empty() ? nullptr : rows.data(), record, &spec, &tie,
                      context(), context()->entryScratch1);
    return finish(result, tie, &spec, index, capacity, buffer);
}

Found BtreeFixture::step(int16_t index, StepDirection direction, int32_t capacity) {
    Bytes buffer;
    DataSpec spec = specFor(capacity, &buffer);
    // The move starts from the index's cursor, so its outcome depends on the search or move before
    // it.
    const StatusCode result = stepIndex(file(), index, &spec, direction, context());
    return finish(result, 0, &spec, index, capacity, buffer);
}

Found BtreeFixture::logical(int16_t index, int32_t position, int32_t capacity) {
    Bytes buffer;
    DataSpec spec = specFor(capacity, &buffer);
    const StatusCode result = gotoLogicalKey(file(), index, position, &spec, context());
    return finish(result, 0, &spec, index, capacity, buffer);
}

// Adds every recorded message box to the tree problems, so a sound tree still fails the check if
// the engine tried to show a box.
std::string BtreeFixture::check() {
    std::vector<std::string> problems = checkRecordFileTrees(file(), context());
    for (const RecordedBox& box : boxes_.boxes()) problems.push_back("message box: " + box.text);
    return describeProblems(problems);
}

std::string BtreeFixture::checkTrees() {
    return describeProblems(checkRecordFileTrees(file(), context()));
}

void BtreeFixture::reopen() {
    // The close result is checked before opening, because a failed write would otherwise surface
    // only later, as a damaged tree.
    EXPECT_EQ(file_.close(), kOk);
    EXPECT_EQ(file_.open(), kOk);
}

void BtreeFixture::fillWithCutEntries(int16_t index, uint32_t count) {
    for (uint32_t r = 1; r <= count; ++r) {
        // A fatal assertion leaves only this function. A caller that must not go on with a partly
        // filled index has to check for it.
        ASSERT_EQ(insert(index, TestKey::integer(static_cast<int32_t>(r)), r, patternData(r, 1500)),
                  kOk);
    }
}

// Even keys leave a gap on both sides of each entry for searches and inserts that miss. For
// example k = 5 stores key 10, record 5 and 1500 bytes, while k = 6 stores key 12, record 6 and
// 120 bytes.
void BtreeFixture::fillMixed(int16_t index, int32_t count) {
    setCounted(index, true);
    for (int32_t k = 1; k <= count; ++k) {
        ASSERT_EQ(insert(index, TestKey::integer(2 * k), static_cast<uint32_t>(k),
                         patternData(static_cast<uint32_t>(k), k % 5 == 0 ? 1500 : 120)),
                  kOk);
    }
}

// Looks up the entries in record order and returns the first that fits. It relies on key and
// record number being equal, as fillWithCutEntries makes them. A failed build or lookup ends the
// search with the same result as finding none.
BtreeFixture::CutEntry BtreeFixture::findEntryCutAcrossLeaves(int16_t index, uint32_t count) {
    for (uint32_t r = 1; r <= count; ++r) {
        const auto rows = TestKey::integer(static_cast<int32_t>(r)).rows();
        uint8_t* search = context()->entryScratch1;
        if (buildEntry(search, rows.data(), r, nullptr, 0, context()) < 0) break;
        LeafPosition position;
        if (findPosition(file(), index, search, &position, context()) != kOk) break;
        NodeBytes bytes(&position.node);
        // Both tests are needed: the flag in the entry's first byte says that it continues
        // elsewhere, and the slot says that it is the leaf's last. Slots count from 0, so among 3
        // entries the last is slot 2.
        if ((bytes.data()[position.offset] & kEntryContinued) &&
            position.slot + 1 == position.node.header.entryCount) {
            return {r, position.number};
        }
    }
    return {};
}

int32_t BtreeFixture::root(int16_t index) const {
    return getIndexRoot(file(), index);
}

int16_t BtreeFixture::height(int16_t index) const {
    return getIndexHeight(file(), index);
}

}  // namespace quor_test
