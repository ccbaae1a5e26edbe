// The table cursor's side: a database file whose one table has the four fields and the two
// indexes, opened read-write through the database layer, and one table cursor on it.
#include <cstdio>
#include <cstring>
#include <memory>

#include "cursor_bench.h"
#include "database.h"
#include "table_cursor.h"
#include "cursor_table.h"
#include "test_database.h"

namespace cursor_bench {

namespace {

using namespace tundril;
using namespace quordb;

class CursorEngine final : public Engine {
public:
    ~CursorEngine() override { finish(); }

    std::string create(const std::string& path) override {
        path_ = path;
        std::remove(path_.c_str());
        quor_test::CatalogueSpec spec;
        spec.fields = {{"t", "id", kTypeLong, 4, 0},
                       {"t", "name", kTypeTextNoCase, bench::kNameMax + 1, 1},
                       {"t", "value", kTypeDouble, 8, 2},
                       {"t", "note", kTypeText, bench::kNoteMax + 1, 3}};
        spec.segments = {{9, 0, "t", "byid", 'U', "id", 0, 0},
                         {10, 1, "t", "byname", 'D', "name", 0, 0}};
        if (quor_test::writeDatabase(path_.c_str(), spec) != kOk) return "write failed";
        if (quor_test::keepRecordCounts(path_.c_str()) != kOk) return "index options failed";
        db_ = std::make_unique<DatabaseDescriptor>();
        if (initDescriptor(db_.get()) != kOk) return "no descriptor";
        if (openDatabase(db_.get(), path_.c_str(), kOpenModeReadWrite, "") != kOk) return "open failed";
        void* tables = lockGlobalHandle(db_->tables);
        const StatusCode status = TBOpenTable(&cursor_, db_.get(), "t", tables);
        unlockGlobalHandle(db_->tables);
        opened_ = status == kOk;
        return opened_ ? "" : "table open failed";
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
    static ValueSlot slotOf(const void* value, size_t size) {
        ValueSlot slot;
        std::memcpy(slot.bytes, value, size);
        return slot;
    }

    void add(const bench::Workload& work, PhaseResult* result) {
        bench::Record r;
        for (uint32_t i = 0; i < work.size(); ++i) {
            work.record(i, 0, &r);
            StatusCode status = TBAddRecord(&cursor_, db_.get());
            if (status == kOk) status = TBSetField(&cursor_, db_.get(), "id", slotOf(&r.id, 4), 0);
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
        StatusCode status = TBAddCriterion(&cursor_, db_.get(), ';', "id", 'G', slotOf(&low, 4));
        if (status == kOk)
            status = TBAddCriterion(&cursor_, db_.get(), '&', "id", '<', slotOf(&high, 4));
        if (status == kOk) status = TBOrderBy(&cursor_, db_.get(), "name", 0);
        void* tables = lockGlobalHandle(db_->tables);
        if (status == kOk) status = TBSelect(&cursor_, db_.get(), tables);
        unlockGlobalHandle(db_->tables);
        if (status != kOk) result->error = "select answered " + std::to_string(status);
        result->ops = static_cast<uint64_t>(cursor_.recordCount);
    }

    void walk(PhaseResult* result) {
        bench::Record r;
        NameOrder order;
        StatusCode status = TBMove(&cursor_, db_.get(), kStepFirst);
        while (status == kOk) {
            ValueSlot id;
            ValueSlot value;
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
            if (!order.next(r.name)) result->error = "names out of order";
            result->digest += bench::recordDigest(r);
            ++result->ops;
            status = TBMove(&cursor_, db_.get(), kStepNext);
        }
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
