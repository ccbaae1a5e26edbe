// The table cursor's side: a database file whose one table has the four fields and the two
// indexes, opened read-write through the database layer, and one table cursor on it.
#include <cstdio>
#include <cstring>
#include <memory>

#include "bench_table.h"
#include "cursor_bench.h"
#include "database.h"
#include "table_cursor.h"

namespace cursor_bench {

namespace {

using namespace tundril;
using namespace quordb;

// Keeps one cursor open from create to finish. The selection made by the select phase stays in
// that cursor, and walk steps through it.
class CursorEngine final : public Engine {
public:
    ~CursorEngine() override { finish(); }

    std::string create(const std::string& path) override {
        path_ = path;
        db_ = std::make_unique<DatabaseDescriptor>();
        const std::string error = createCursorTable(path_, db_.get(), &cursor_);
        // Set once the whole setup has succeeded, so that finish does not close a table that was
        // never opened.
        opened_ = error.empty();
        return error;
    }

    PhaseResult run(Phase phase, const bench::Workload& work) override {
        PhaseResult result;
        switch (phase) {
            case kPhaseAdd: add(work, &result); break;
            case kPhaseSelect: select(work, &result); break;
            case kPhaseWalk: walk(&result); break;
            case kPhaseCount: break;
        }
        return result;
    }

    // Undoes create in reverse: the cursor before its database, the descriptor after that, the
    // file last. Each part is marked as gone, so the destructor can call this again.
    void finish() override {
        if (opened_) TBCloseTable(&cursor_);
        opened_ = false;
        if (db_) {
            closeDatabase(db_.get());
            releaseDescriptor(db_.get());
            db_.reset();
        }
        if (!path_.empty()) std::remove(path_.c_str());
        path_.clear();
    }

private:
    // Puts a number's raw bytes at the start of a slot. The size must fit in the slot; the calls
    // here pass 4 for an id and 8 for a value.
    static ValueSlot slotOf(const void* value, size_t size) {
        ValueSlot slot;
        std::memcpy(slot.bytes, value, size);
        return slot;
    }

    void add(const bench::Workload& work, PhaseResult* result) {
        bench::Record r;
        for (uint32_t i = 0; i < work.size(); ++i) {
            work.record(i, 0, &r);
            // A record is begun, given its four fields and then stored by TBUpdateRecord. Each
            // call runs just when the one before it succeeded, so status holds the first failure,
            // and ops counts the records that went all the way through.
            StatusCode status = TBAddRecord(&cursor_, db_.get());
            if (status == kOk) status = TBSetField(&cursor_, db_.get(), "id", slotOf(&r.id, 4), 0);
            // Texts are passed by address, unlike the numbers, so r has to stay in place during
            // the call.
            if (status == kOk) status = TBSetField(&cursor_, db_.get(), "name", addressSlot(r.name), 0);
            if (status == kOk)
                status = TBSetField(&cursor_, db_.get(), "value", slotOf(&r.value, 8), 0);
            if (status == kOk) status = TBSetField(&cursor_, db_.get(), "note", addressSlot(r.note), 0);
            if (status == kOk) status = TBUpdateRecord(&cursor_, db_.get());
            if (status != kOk) {
                result->error = "add answered " + std::to_string(status);
                return;
            }
            ++result->ops;
        }
    }

    void select(const bench::Workload& work, PhaseResult* result) {
        const int32_t low = selectLow(work.size());
        const int32_t high = selectHigh(work.size());
        // The two criteria, joined by '&', bound the id as the SQLite engine's WHERE clause does.
        // For N = 100,000 low is 50,000 and high is 90,000.
        StatusCode status = TBAddCriterion(&cursor_, db_.get(), ';', "id", 'G', slotOf(&low, 4));
        if (status == kOk)
            status = TBAddCriterion(&cursor_, db_.get(), '&', "id", '<', slotOf(&high, 4));
        if (status == kOk) status = TBOrderBy(&cursor_, db_.get(), "name", 0);
        // Locked and unlocked whatever the status, so the pair stays balanced when a criterion or
        // the ordering has failed.
        void* tables = lockGlobalHandle(db_->tables);
        if (status == kOk) status = TBSelect(&cursor_, db_.get(), tables);
        unlockGlobalHandle(db_->tables);
        if (status != kOk) result->error = "select answered " + std::to_string(status);
        // The count comes from the cursor itself; the rows are not visited until walk.
        result->ops = static_cast<uint64_t>(cursor_.recordCount);
    }

    void walk(PhaseResult* result) {
        bench::Record r;
        NameOrder order;
        StatusCode status = TBMove(&cursor_, db_.get(), kStepFirst);
        while (status == kOk) {
            ValueSlot id;
            ValueSlot value;
            // The text slots carry the addresses of r's own buffers, so TBGetField writes names
            // and notes straight into r. The numbers arrive in the slots and are copied out below.
            ValueSlot name = addressSlot(r.name);
            ValueSlot note = addressSlot(r.note);
            if (TBGetField(&cursor_, db_.get(), "id", &id) != kOk ||
                TBGetField(&cursor_, db_.get(), "name", &name) != kOk ||
                TBGetField(&cursor_, db_.get(), "value", &value) != kOk ||
                TBGetField(&cursor_, db_.get(), "note", &note) != kOk) {
                result->error = "field read failed";
                return;
            }
            std::memcpy(&r.id, id.bytes, 4);
            std::memcpy(&r.value, value.bytes, 8);
            // Recorded without stopping, so the digest and the count still cover the rest of the
            // selection.
            if (!order.next(r.name)) result->error = "names out of order";
            result->digest += bench::recordDigest(r);
            ++result->ops;
            status = TBMove(&cursor_, db_.get(), kStepNext);
        }
        // Stepping past the end answers kOnLastRecord, the one normal way out of the loop; another
        // status means that the walk broke off early.
        if (status != kOnLastRecord) result->error = "walk answered " + std::to_string(status);
    }

    std::string path_;
    std::unique_ptr<DatabaseDescriptor> db_;
    TableCursor cursor_;
    bool opened_ = false;
};

}  // namespace

std::unique_ptr<Engine> makeCursorEngine() { return std::make_unique<CursorEngine>(); }

}  // namespace cursor_bench
