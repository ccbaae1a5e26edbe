#include "record_image_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "brackets.h"
#include "file_io_counter.h"
#include "message_box_recorder.h"
#include "record_file_create.h"
#include "record_file_open.h"
#include "record_operations.h"
#include "scratch_record_file.h"
#include "temp_path.h"
#include "test_table.h"

namespace tundril {
namespace {

using quor_test::TestTable;

constexpr int16_t kIdIndex = 9;     // unique, on field 0
constexpr int16_t kNameIndex = 10;  // duplicates, on field 1 then field 0

// What one operation gave: its answers, the file's state, and the transfers it made, in order.
struct Outcome {
    std::vector<StatusCode> answers;
    int32_t current = 0;
    int32_t count = 0;
    std::vector<uint8_t> bytes;
    std::vector<std::vector<int64_t>> transfers;
    std::vector<std::string> boxes;
    std::vector<uint32_t> cursors;  // the position counter of each index's cursor
};

// One file of its own engine context, worked on with places kept or not.
class Side {
public:
    Side(bool places, int32_t slots, bool attached)
        : places_(places), context_(slots), path_(places ? "places" : "descents") {
        const StatusCode created =
            attached
                ? createRecordFileWithBuffer(&file_, path_.c_str(), kOpenExclusive, buffer_.data(),
                                             static_cast<uint32_t>(buffer_.size()), context_.get())
                : createRecordFile(&file_, path_.c_str(), kOpenExclusive, context_.get());
        EXPECT_EQ(created, kOk);
        EXPECT_EQ(setIndexOptions(&file_, kIdIndex, 1), kOk);
        EXPECT_EQ(setIndexOptions(&file_, kNameIndex, 1), kOk);
    }
    ~Side() {
        if (checkRecordFile(&file_) == kFileOpen) closeRecordFile(&file_, context_.get());
        keepImagePlaces(true);
    }

    void set(int32_t id, const std::string& name, const std::string& note) {
        table_.setLong(0, id);
        table_.setText(1, name);
        table_.setText(2, note);
    }
    template <typename Work>
    Outcome run(Work work, int faultKind, int faultAt) {
        keepImagePlaces(places_);
        Outcome outcome;
        {
            // A failed lock or allocation tells its box, caught here.
            quor_test::MessageBoxRecorder boxes;
            quor_test::FileIoCounter counter;
            if (faultKind == 1) failNthGlobalLock(faultAt);
            if (faultKind == 2) failNthGlobalAlloc(faultAt);
            work(this, &outcome.answers);
            failNthGlobalLock(0);
            failNthGlobalAlloc(0);
            for (const auto& t : counter.transfers())
                outcome.transfers.push_back({static_cast<int64_t>(t.kind), t.offset, t.n});
            for (const auto& box : boxes.boxes()) outcome.boxes.push_back(box.text);
        }
        keepImagePlaces(true);
        for (const int16_t index :
             {static_cast<int16_t>(file_.dataIndexNo), kIdIndex, kNameIndex}) {
            uint32_t position = 0;
            getLogicalRecordNumber(&file_, index, &position);
            outcome.cursors.push_back(position);
        }
        outcome.current = file_.currentRecord;
        outcome.count = static_cast<int32_t>(file_.recordCount);
        outcome.bytes = quor_test::fileBytes(&file_);
        return outcome;
    }

    StatusCode find(int32_t id) {
        table_.setLong(0, id);
        return findRecordByKey(&file_, kIdIndex, table_.def(), kFindEqual, context_.get());
    }
    StatusCode add() { return addRecord(&file_, table_.def(), context_.get()); }
    StatusCode rewrite() { return rewriteRecord(&file_, table_.def(), context_.get()); }
    StatusCode remove() { return deleteRecord(&file_, table_.def(), context_.get()); }
    StatusCode read() { return readCurrentRecord(&file_, table_.def(), context_.get()); }
    std::string note() const { return table_.getText(2); }
    RecordFile* file() { return &file_; }
    EngineContext* context() const { return context_.get(); }
    StatusCode close() { return closeRecordFile(&file_, context_.get()); }
    std::vector<uint8_t> closedBytes() const { return quor_test::readWholeFile(path_.str()); }

private:
    bool places_;
    quor_test::ScratchContext context_;
    quor_test::TempPath path_;
    RecordFile file_{};
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(700);
    TestTable table_{
        std::vector<quor_test::TestField>{{kTypeLong}, {kTypeTextNoCase, 40}, {kTypeText, 700}},
        std::vector<quor_test::TestIndex>{
            {kIdIndex, kUniqueKeys, {{0, kAscending}}},
            {kNameIndex, kDuplicateKeys, {{1, kAscending}, {0, kAscending}}}}};
};

std::string letters(std::mt19937& random, int low, int high) {
    const int n = low + static_cast<int>(random() % static_cast<uint32_t>(high - low + 1));
    std::string text;
    for (int i = 0; i < n; ++i) text += static_cast<char>('a' + random() % 26);
    return text;
}

// Deletes and rewrites of records found by id (the removal of the old image taking the place
// its read found), adds, reads, and operations with no current record, the same on a file
// whose removals always descend: every answer, every transfer in its order and every byte
// must agree after each step, with a lock or an allocation made to fail now and then.
void compareSides(uint32_t seed, int32_t slots, bool attached, int32_t ids = 300, int steps = 900) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " slots " + std::to_string(slots) +
                 (attached ? " attached buffer" : ""));
    std::mt19937 random(seed);
    Side descents(false, slots, attached);
    Side places(true, slots, attached);

    for (int step = 0; step < steps; ++step) {
        const int32_t id = static_cast<int32_t>(random() % static_cast<uint32_t>(ids));
        const int32_t other = static_cast<int32_t>(random() % static_cast<uint32_t>(ids));
        const std::string name = letters(random, 1, 12);
        // Notes up to 600 bytes: images that spill into continuation pieces and chains.
        const std::string note = letters(random, 0, random() % 8 == 0 ? 600 : 120);
        const uint32_t kind = random() % 10;
        const int faultKind = random() % 6 == 0 ? 1 + static_cast<int>(random() % 2) : 0;
        const int faultAt = 1 + static_cast<int>(random() % 40);
        const bool otherId = random() % 4 == 0;
        auto work = [&](Side* side, std::vector<StatusCode>* answers) {
            if (kind < 4) {
                side->set(id, name, note);
                answers->push_back(side->add());
            } else if (kind < 6) {
                answers->push_back(side->find(id));
                answers->push_back(side->remove());
            } else if (kind < 8) {
                answers->push_back(side->find(id));
                side->set(otherId ? other : id, name, note);
                answers->push_back(side->rewrite());
            } else if (kind == 8) {
                // No current record after a delete: both must refuse alike.
                answers->push_back(side->remove());
                answers->push_back(side->rewrite());
            } else {
                answers->push_back(side->find(id));
                answers->push_back(side->read());
                answers->push_back(static_cast<StatusCode>(side->note().size()));
            }
        };
        const Outcome expected = descents.run(work, faultKind, faultAt);
        const Outcome got = places.run(work, faultKind, faultAt);
        ASSERT_EQ(got.answers, expected.answers) << "step " << step << " kind " << kind;
        ASSERT_EQ(got.transfers, expected.transfers) << "step " << step << " kind " << kind;
        ASSERT_EQ(got.boxes, expected.boxes) << "step " << step << " kind " << kind;
        ASSERT_EQ(got.cursors, expected.cursors) << "step " << step << " kind " << kind;
        ASSERT_EQ(got.current, expected.current) << "step " << step;

        ASSERT_EQ(got.count, expected.count) << "step " << step;
        ASSERT_TRUE(got.bytes == expected.bytes) << "step " << step << " kind " << kind;
    }
    ASSERT_EQ(places.close(), descents.close());
    EXPECT_TRUE(places.closedBytes() == descents.closedBytes());
}

// A place whose leaf changed after the read: the removal descends again, as deleteKey does.
TEST(ImagePlaces, ChangedLeafSendsTheRemovalDown) {
    Side descents(false, 50, false);
    Side places(true, 50, false);
    for (Side* side : {&descents, &places}) {
        for (int32_t id = 0; id < 60; ++id) {
            side->set(id, "name", std::string(static_cast<size_t>(20 + id % 7 * 10), 'x'));
            ASSERT_EQ(side->add(), kOk);
        }
    }
    // The record before 30 leaves their leaf, and 30's entry moves into its place.
    auto work = [](Side* side, std::vector<StatusCode>* answers) {
        RecordFile* file = side->file();
        EngineContext* context = side->context();
        answers->push_back(enterWrite(file, context));
        ImagePlace before;
        ImagePlace place;
        for (ImagePlace* p : {&before, &place}) {
            ImageBuffer image;
            answers->push_back(image.read(file, false, p == &place ? 30 : 29, context, p));
        }
        answers->push_back(static_cast<StatusCode>(place.held));
        answers->push_back(static_cast<StatusCode>(place.number[0] == before.number[0]));
        answers->push_back(removeRecordImage(file, 29, context));
        answers->push_back(removeRecordImage(file, 30, context, &place));
        ImageBuffer gone;
        answers->push_back(gone.read(file, false, 30, context));
        answers->push_back(leaveWrite(file, context));
    };
    const Outcome expected = descents.run(work, 0, 0);
    const Outcome got = places.run(work, 0, 0);
    EXPECT_EQ(got.answers,
              (std::vector<StatusCode>{kOk, kOk, kOk, 1, 1, kOk, kOk, kNotFound, kOk}));
    // Without places nothing is held, and the two leaf numbers compared are both unset.
    EXPECT_EQ(expected.answers,
              (std::vector<StatusCode>{kOk, kOk, kOk, 0, 1, kOk, kOk, kNotFound, kOk}));
    EXPECT_EQ(got.transfers, expected.transfers);
    EXPECT_EQ(got.cursors, expected.cursors);
    EXPECT_TRUE(got.bytes == expected.bytes);
    ASSERT_EQ(places.close(), kOk);
    ASSERT_EQ(descents.close(), kOk);
    EXPECT_TRUE(places.closedBytes() == descents.closedBytes());
}

TEST(ImagePlaces, RemovalsAtKeptPlacesDoWhatDescentsDo) {
    // Small caches evict the nodes of a place between its read and its removal; larger ones
    // keep them, so that most removals take the place.
    compareSides(1, 3, false);
    compareSides(2, 6, false);
    compareSides(3, 16, false);
    compareSides(20261226, 50, false);
    compareSides(4, 8, true);
    compareSides(5, 50, true);
    // A data index of three levels.
    compareSides(6, 50, false, 3000, 5000);
    compareSides(7, 12, false, 3000, 5000);
}

}  // namespace
}  // namespace tundril
