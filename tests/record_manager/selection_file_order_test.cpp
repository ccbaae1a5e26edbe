// The pass in file order against the usual path: random files holding the records of two
// definitions, with deletes, reused record numbers and damaged images (cut short, values
// changed, a wrong field count, an image gone). Every run must
// give the same answer, counts, list, hit texts and callbacks either way, and leave the file's
// current record and the data index's cursor in the same place.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "engine_context_layout.h"
#include "file_io_counter.h"
#include "guarded_key_operations.h"
#include "message_box_recorder.h"
#include "platform.h"
#include "record_file_create.h"
#include "record_file_open.h"
#include "record_operations.h"
#include "scratch_record_file.h"
#include "selection.h"
#include "stored_values.h"
#include "temp_path.h"
#include "test_definition.h"

namespace {

using namespace tundril;
using namespace quor_test;

const FieldType kTypes[] = {kTypeByte,  kTypeShort, kTypeLong,     kTypeULong,
                            kTypeFloat, kTypeDouble, kTypeText,    kTypeTextNoCase,
                            kTypeCountedText, kTypeDate, kTypeShortBytes};

struct Random {
    std::mt19937 random;
    int pick(int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); }
    std::string text(int longOnes) {
        static const char kLetters[] = "aAbB c-";
        // Some long texts, so that images are cut by splits and some overflow their leaf.
        const int length = pick(longOnes) == 0 ? 100 + pick(190) : pick(4);
        std::string s;
        for (int i = 0; i < length; ++i) s += kLetters[pick(7)];
        return s;
    }
};

void setRandom(TestDefinition& def, int field, FieldType type, Random& g) {
    switch (type) {
        case kTypeByte: def.setByte(field, static_cast<uint8_t>(g.pick(4))); break;
        case kTypeShort: def.setShort(field, static_cast<int16_t>(g.pick(7) - 3)); break;
        case kTypeLong:
        case kTypeULong: def.setLong(field, g.pick(7) - 3); break;
        case kTypeFloat: def.setFloat(field, static_cast<float>(g.pick(5) - 2)); break;
        case kTypeDouble: def.setDouble(field, (g.pick(9) - 4) * 0.5); break;
        case kTypeDate:
            def.setDate(field, {static_cast<uint8_t>(1 + g.pick(3)),
                                static_cast<uint8_t>(1 + g.pick(2)),
                                static_cast<int16_t>(1999 + g.pick(2))});
            break;
        case kTypeCountedText: def.setCounted(field, g.text(6).substr(0, 250)); break;
        case kTypeShortBytes: {
            const std::string t = g.text(6).substr(0, 250);
            def.setBytes(field, Bytes(t.begin(), t.end()));
            break;
        }
        default: def.setText(field, g.text(6)); break;
    }
}

// A criterion row on a field of the type, its value kept in storage.
CriterionRow randomRow(int16_t field, FieldType type, Random& g, std::deque<Bytes>* storage) {
    static const CriterionOperator kOperators[] = {'<', '=', '>', 'G', 'L', 'N', 'C', 'S'};
    CriterionRow row;
    row.fieldNumber = field;
    row.op = kOperators[g.pick(8)];
    row.connector = g.pick(3) == 0 ? kConnectOr : kConnectAnd;
    switch (type) {
        case kTypeByte: row.value.bytes[0] = static_cast<uint8_t>(g.pick(4)); break;
        case kTypeShort: row.value = slotShort(static_cast<int16_t>(g.pick(7) - 3)); break;
        case kTypeLong:
        case kTypeULong: row.value = slotLong(g.pick(7) - 3); break;
        case kTypeFloat: row.value = slotFloat(static_cast<float>(g.pick(5) - 2)); break;
        case kTypeDouble: row.value = slotDouble((g.pick(9) - 4) * 0.5); break;
        case kTypeDate:
            row.value = slotDate(static_cast<uint8_t>(1 + g.pick(3)),
                                 static_cast<uint8_t>(1 + g.pick(2)),
                                 static_cast<int16_t>(1999 + g.pick(2)));
            break;
        default: {
            const std::string t = g.text(1000);
            storage->push_back(type == kTypeCountedText ? storedCounted(t) : storedText(t));
            row.referenceKind = kRefPointer;
            row.value = addressSlot(storage->back().data());
            row.valueLength = static_cast<int32_t>(t.size());
            row.noCase = static_cast<uint8_t>(g.pick(2));
            break;
        }
    }
    return row;
}

// What the progress callback saw, and when it clears the append flag or stops the run.
struct Script {
    int calls = 0;
    int stopAt = 0;      // 0: never
    int clearEvery = 0;  // 0: never
    std::vector<std::string> log;
};
Script* script = nullptr;

uint8_t progress(SelectionSet* set, SelectionHit* hit, uint32_t matched, uint8_t* append) {
    ++script->calls;
    script->log.push_back(std::to_string(set->scanned) + "/" + std::to_string(set->matched) +
                          " " + std::to_string(hit->recordNumber) + " " +
                          std::to_string(matched));
    if (script->clearEvery > 0 && script->calls % script->clearEvery == 0) *append = 0;
    return script->stopAt > 0 && script->calls == script->stopAt ? 0 : 1;
}

struct Outcome {
    StatusCode status = 0;
    int32_t scanned = 0;
    int32_t matched = 0;
    int32_t appended = 0;
    std::vector<std::string> entries;  // record numbers, with their texts for hits
    std::vector<std::string> calls;
    int32_t current = 0;
    StatusCode nextInDataIndex = 0;  // a step on from where the run left the data index
    int32_t afterStep = 0;
};

struct RunSpec {
    SelectionType type = kSelectRecords;
    std::vector<CriterionRow> rows;
    int32_t maxScanned = 0;
    int32_t maxMatched = 0;
    int32_t period = 1;
    bool callback = false;
    Script script;
};

class TwoTableFile {
public:
    explicit TwoTableFile(Random& g) : context_(8), path_("file_order"), g_(g) {
        for (int i = 0; i < 2; ++i) {
            std::vector<FieldType> types = {kTypeLong};
            const int columns = 2 + g.pick(4);
            for (int c = 0; c < columns; ++c) types.push_back(kTypes[g.pick(11)]);
            types_[i] = types;
        }
        // Half the files walk both tables' records along one shared index.
        shared_ = g.pick(2) == 0;
        a_ = std::make_unique<TestDefinition>(types_[0], std::vector<IndexSpec>{{9, {{0}}}});
        b_ = std::make_unique<TestDefinition>(
            types_[1], std::vector<IndexSpec>{{static_cast<int16_t>(shared_ ? 9 : 10), {{0}}}});
        ok_ = a_->ok() && b_->ok() &&
              createRecordFile(&file_, path_.c_str(), kOpenExclusive, context_.get()) == kOk;
        if (ok_ && g.pick(2) == 0) ok_ = setIndexOptions(&file_, 9, 1) == kOk;
    }
    ~TwoTableFile() {
        if (ok_) closeRecordFile(&file_, context_.get());
    }

    bool ok() const { return ok_; }
    RecordFile* file() { return &file_; }
    EngineContext* context() { return context_.get(); }
    TestDefinition& a() { return *a_; }
    const std::vector<FieldType>& typesOfA() const { return types_[0]; }
    int16_t dataIndex() const { return static_cast<int16_t>(file_.dataIndexNo); }

    void add(int count) {
        for (int r = 0; r < count; ++r) {
            const int t = g_.pick(10) < 7 ? 0 : 1;
            TestDefinition& def = t == 0 ? *a_ : *b_;
            for (size_t f = 0; f < types_[t].size(); ++f)
                setRandom(def, static_cast<int>(f), types_[t][f], g_);
            if (addRecord(&file_, def.get(), context_.get()) != kOk) continue;
            const auto number = static_cast<size_t>(file_.currentRecord);
            if (table_.size() <= number) table_.resize(number + 1, -1);
            table_[number] = t;
        }
    }

    void deleteSome(int share) {
        for (size_t n = 0; n < table_.size(); ++n) {
            if (table_[n] < 0 || g_.pick(share) != 0) continue;
            setCurrentRecord(&file_, static_cast<uint32_t>(n));
            TestDefinition& def = table_[n] == 0 ? *a_ : *b_;
            if (deleteRecord(&file_, def.get(), context_.get()) == kOk) table_[n] = -1;
        }
    }

    // Damages the stored image of some records, each in one of five ways.
    void damageSome(int share) {
        for (size_t n = 0; n < table_.size(); ++n) {
            if (table_[n] < 0 || g_.pick(share) != 0) continue;
            const auto record = static_cast<uint32_t>(n);
            void* pointer = nullptr;
            int32_t found = -1;
            int32_t length = 0;
            if (searchKeyToPointerChecked(&file_, dataIndex(), nullptr, record, &pointer, &found,
                                          &length, context_.get()) != kOk) {
                continue;
            }
            Bytes image(static_cast<uint8_t*>(pointer), static_cast<uint8_t*>(pointer) + length);
            freeGlobalPtr(pointer);
            const int kind = g_.pick(5);
            deleteKeyChecked(&file_, dataIndex(), nullptr, record, context_.get());
            if (kind == 0) continue;  // the image is gone, its keys stay
            if (kind == 1) image.resize(static_cast<size_t>(g_.pick(length)));
            if (kind == 2) image[static_cast<size_t>(7 + g_.pick(length - 7))] ^= 0xFF;
            if (kind == 3) image[6] = static_cast<uint8_t>(g_.pick(8));  // fewer or more fields
            if (kind == 4) image[5] = 1;                                 // hundreds more

            insertKeyChecked(&file_, dataIndex(), nullptr, record, image.data(),
                             static_cast<int32_t>(image.size()), kDuplicateKeys, context_.get());
        }
    }

    Outcome run(RunSpec& spec, FileOrderPass pass) {
        Outcome out;
        // Both ways start from the same place: the first record, the data index's cursor on it.
        positionRecord(&file_, dataIndex(), kStepFirst, context_.get());
        setFileOrderPass(context_.get(), pass);
        Script runScript = spec.script;
        script = &runScript;
        std::vector<CriterionRow> rows = spec.rows;
        CriteriaSpec criteria;
        criteria.rows = rows.data();
        const int16_t hitFields[] = {1, 2, -1};
        criteria.hitFields = hitFields;
        SelectionSet set;
        if (initSelection(&set, spec.type, a_->get()) != kOk) {
            out.status = -1;
            return out;
        }
        out.status = runSelection(&file_, a_->get(), spec.type, &criteria, &set, spec.maxScanned,
                                  spec.maxMatched, spec.period, spec.callback ? progress : nullptr,
                                  context_.get());
        setFileOrderPass(context_.get(), FileOrderPass::kWhereItPays);
        out.scanned = getSelectionScannedCount(&set);
        out.matched = getSelectionCount(&set);
        out.appended = getSelectionStoredCount(&set);
        for (int32_t i = 0; i < out.appended && spec.type != kSelectCount; ++i) {
            SelectionHit hit;
            getSelectionHit(&set, &hit, i);
            out.entries.push_back(std::to_string(hit.recordNumber) + " " + hit.text);
        }
        freeSelection(&set);
        out.calls = runScript.log;
        out.current = file_.currentRecord;
        out.nextInDataIndex = positionRecord(&file_, dataIndex(), kStepNext, context_.get());
        out.afterStep = file_.currentRecord;
        return out;
    }

private:
    ScratchContext context_;
    TempPath path_;
    RecordFile file_{};
    Random& g_;
    std::vector<FieldType> types_[2];
    bool shared_ = false;
    std::unique_ptr<TestDefinition> a_;
    std::unique_ptr<TestDefinition> b_;
    std::vector<int> table_;  // by record number: 0 table A, 1 table B, -1 none
    bool ok_ = false;
};

RunSpec randomRun(TwoTableFile& file, Random& g) {
    RunSpec spec;
    const int kind = g.pick(10);
    spec.type = kind == 0 ? kSelectCount : kind == 1 ? kSelectHits : kSelectRecords;
    const std::vector<FieldType>& types = file.typesOfA();
    const int rows = 1 + g.pick(3);
    static std::deque<Bytes> storage;
    storage.clear();
    for (int i = 0; i < rows; ++i) {
        // Mostly fields outside the index; now and then its key or a field that is not there.
        const int which = g.pick(12);
        const auto field = static_cast<int16_t>(
            which == 0 ? 0 : which == 1 ? static_cast<int>(types.size()) + g.pick(2)
                                        : 1 + g.pick(static_cast<int>(types.size()) - 1));
        const FieldType type =
            field < static_cast<int16_t>(types.size()) ? types[static_cast<size_t>(field)]
                                                       : kTypeLong;
        spec.rows.push_back(randomRow(field, type, g, &storage));
    }
    spec.rows.back().connector = kConnectLast;
    if (g.pick(4) == 0) spec.maxScanned = 1 + g.pick(60);
    if (g.pick(4) == 0) spec.maxMatched = 1 + g.pick(20);
    spec.period = 1 + g.pick(3);
    spec.callback = g.pick(2) == 0;
    if (g.pick(4) == 0) spec.script.stopAt = 1 + g.pick(40);
    if (g.pick(4) == 0) spec.script.clearEvery = 1 + g.pick(3);
    return spec;
}

std::string summary(const Outcome& o) {
    return "answer " + std::to_string(o.status) + ", scanned " + std::to_string(o.scanned) +
           ", matched " + std::to_string(o.matched) + ", stored " + std::to_string(o.appended);
}

void expectSame(const Outcome& usual, const Outcome& noted, const std::string& context) {
    const std::string where = context + ": " + summary(usual) + " / " + summary(noted);
    EXPECT_EQ(noted.status, usual.status) << where;
    EXPECT_EQ(noted.scanned, usual.scanned) << where;
    EXPECT_EQ(noted.matched, usual.matched) << where;
    EXPECT_EQ(noted.appended, usual.appended) << where;
    EXPECT_EQ(noted.entries, usual.entries) << where;
    EXPECT_EQ(noted.calls, usual.calls) << where;
    EXPECT_EQ(noted.current, usual.current) << where;
    EXPECT_EQ(noted.nextInDataIndex, usual.nextInDataIndex) << where;
    EXPECT_EQ(noted.afterStep, usual.afterStep) << where;
}

TEST(SelectionFileOrder, AnswersAsTheUsualPathOnRandomFilesWithTwoTablesDeletesAndDamage) {
    MessageBoxRecorder boxes;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        Random g{std::mt19937(seed)};
        TwoTableFile file(g);
        ASSERT_TRUE(file.ok()) << "seed " << seed;
        file.add(40 + g.pick(260));
        file.deleteSome(6);
        file.add(g.pick(40));  // numbers given back are taken again
        if (seed % 2 == 0) file.damageSome(25);
        for (int run = 0; run < 20; ++run) {
            RunSpec spec = randomRun(file, g);
            const Outcome usual = file.run(spec, FileOrderPass::kNever);
            const Outcome noted = file.run(spec, FileOrderPass::kWheneverAllowed);
            expectSame(usual, noted, "seed " + std::to_string(seed) + " run " + std::to_string(run));
            if (HasFailure()) return;
        }
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

// A table of few records in a file of many: the walk reaches its records by their own
// descents and the pass, which would read every leaf of the file, does not run.
TEST(SelectionFileOrder, ASmallTableInALargeFileIsNotReadInFileOrder) {
    Random g{std::mt19937(7)};
    TwoTableFile file(g);
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(setIndexOptions(file.file(), 9, 1), kOk);
    TestDefinition& a = file.a();
    for (int r = 0; r < 5; ++r) {
        for (size_t f = 0; f < file.typesOfA().size(); ++f)
            setRandom(a, static_cast<int>(f), file.typesOfA()[f], g);
        ASSERT_EQ(addRecord(file.file(), a.get(), file.context()), kOk);
    }
    // The rest of the file: records of a definition with an index of its own.
    TestDefinition other({kTypeLong, kTypeText}, {{11, {{0}}}});
    ASSERT_TRUE(other.ok());
    other.setText(1, std::string(120, 'x'));
    for (int r = 0; r < 2000; ++r) {
        other.setLong(0, r);
        ASSERT_EQ(addRecord(file.file(), other.get(), file.context()), kOk);
    }
    RunSpec spec;
    std::deque<Bytes> storage;
    spec.rows.push_back(randomRow(1, file.typesOfA()[1], g, &storage));
    spec.rows.back().connector = kConnectLast;
    FileIoCounter counter;
    const Outcome where = file.run(spec, FileOrderPass::kWhereItPays);
    const int readsWhereItPays = counter.reads();
    counter.clear();
    const Outcome always = file.run(spec, FileOrderPass::kWheneverAllowed);
    expectSame(where, always, "small table");
    EXPECT_EQ(where.scanned, 5);
    EXPECT_LT(readsWhereItPays * 4, counter.reads());
}

}  // namespace
