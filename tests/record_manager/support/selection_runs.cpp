/*
 * Builds random files that hold the records of two tables, runs selections on them, and gathers
 * what a run leaves behind so that two ways of running it can be compared. One SelectionRandom
 * feeds the file's shape, its records, the damage and the runs, so adding or moving a draw changes
 * all that follows for the same seed. Records are added first; table_ then tells the deleting,
 * damaging and planting steps which numbers hold a record. A run starts by putting the cursors
 * back and hands its script to the progress callback through a file-level pointer, so runs must
 * not overlap.
 */
#include "selection_runs.h"

#include <gtest/gtest.h>

#include <sstream>

#include "btree.h"
#include "guarded_key_operations.h"
#include "index_cursor.h"
#include "key_rows.h"
#include "node.h"
#include "platform.h"
#include "record_file_create.h"
#include "record_file_open.h"
#include "record_operations.h"

namespace quor_test {

using namespace tundril;

namespace {

// The constructor draws from this table with pick(11), so a type added here must raise that number
// too.
const FieldType kTypes[] = {kTypeByte,        kTypeShort,  kTypeLong,      kTypeULong,
                            kTypeFloat,       kTypeDouble, kTypeText,      kTypeTextNoCase,
                            kTypeCountedText, kTypeDate,   kTypeShortBytes};

constexpr int16_t kFirstIndex = 9;
constexpr int32_t kNextOffset = 4;
constexpr int32_t kPreviousOffset = 8;

// Set by run to its own local copy of the script just before the selection starts; progress may be
// called only while that run is going on.
SelectionScript* script = nullptr;

uint8_t progress(SelectionSet* set, SelectionHit* hit, uint32_t matched, uint8_t* append) {
    // Counting comes before the tests below, so stopAt 1 stops at the first call and clearEvery 3
    // clears the append flag on calls 3, 6, 9 and so on.
    ++script->calls;
    script->log.push_back(std::to_string(set->scanned) + "/" + std::to_string(set->matched) + " " +
                          std::to_string(hit->recordNumber) + " " + std::to_string(matched));
    if (script->clearEvery > 0 && script->calls % script->clearEvery == 0) *append = 0;
    return script->stopAt > 0 && script->calls == script->stopAt ? 0 : 1;
}

// The walked index's cursor as the run left it, the file's last lengths, and one step on.
std::string walkedState(RecordFile* file, int16_t index, EngineContext* context) {
    std::ostringstream s;
    s << "cursor " << getCursorRecord(file, index) << " at " << getCursorPosition(file, index);
    uint8_t key[kKeyScratchSize];
    int32_t length = 0;
    const StatusCode keyed = getCursorKey(file, index, key, kKeyScratchSize, &length);
    s << " key " << keyed;
    // The key bytes are written only when the cursor gave a key; otherwise the code alone stands
    // in the text.
    for (int32_t i = 0; keyed == kOk && i < length; ++i) s << " " << int{key[i]};
    s << ", found " << file->lastRecordFound << ", lengths " << file->lastDataDelivered << "/"
      << file->lastDataLength;
    // The step moves the cursor, so it must follow the reading of the position, the key and the
    // last lengths above.
    const StatusCode next = positionRecord(file, index, kStepNext, context);
    s << ", next " << next << " " << file->currentRecord << " at "
      << getCursorPosition(file, index);
    return s.str();
}

Bytes be32(int32_t v) {
    // The unsigned copy keeps the shifts well defined for negative numbers: 258 gives 0, 0, 1, 2
    // and -1 gives four bytes of 255.
    const auto u = static_cast<uint32_t>(v);
    return {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
}

int64_t nodeAt(int32_t number) {
    // The number is widened before the multiplication, so a high node number does not overflow 32
    // bits.
    return kHeaderAreaSize + int64_t{number} * kNodeSize;
}

}  // namespace

std::string SelectionRandom::text(int longOnes) {
    // Seven letters, matching pick(7) below, which leaves out the closing zero. The pairs a/A and
    // b/B give texts that differ in case alone.
    static const char kLetters[] = "aAbB c-";
    // Some long texts, so that images are cut by splits and some overflow their leaf.
    const int length = pick(longOnes) == 0 ? 100 + pick(190) : pick(4);
    std::string s;
    for (int i = 0; i < length; ++i) s += kLetters[pick(7)];
    return s;
}

// The ranges are kept tiny so that records often share values and criteria often meet them: a
// short runs from -3 to 3, a double from -2.0 to 2.0 in steps of 0.5.
void setRandomValue(TestDefinition& def, int field, FieldType type, SelectionRandom& g) {
    switch (type) {
        case kTypeByte:
            def.setByte(field, static_cast<uint8_t>(g.pick(4)));
            break;
        case kTypeShort:
            def.setShort(field, static_cast<int16_t>(g.pick(7) - 3));
            break;
        case kTypeLong:
        case kTypeULong:
            // An unsigned field gets the same bits, so -3 is stored there as 4294967293 and lies
            // far above the small positive values.
            def.setLong(field, g.pick(7) - 3);
            break;
        case kTypeFloat:
            def.setFloat(field, static_cast<float>(g.pick(5) - 2));
            break;
        case kTypeDouble:
            def.setDouble(field, (g.pick(9) - 4) * 0.5);
            break;
        case kTypeDate:
            // The draws stand in a braced list, which is evaluated from left to right, so their
            // order is fixed.
            def.setDate(field,
                        {static_cast<uint8_t>(1 + g.pick(3)), static_cast<uint8_t>(1 + g.pick(2)),
                         static_cast<int16_t>(1999 + g.pick(2))});
            break;
        case kTypeCountedText:
            // A long text can reach 289 letters; it is cut to 250 here.
            def.setCounted(field, g.text(6).substr(0, 250));
            break;
        case kTypeShortBytes: {
            const std::string t = g.text(6).substr(0, 250);
            def.setBytes(field, Bytes(t.begin(), t.end()));
            break;
        }
        default:
            def.setText(field, g.text(6));
            break;
    }
}

// Values come from the same small ranges as in setRandomValue, so that equality and the bounds are
// really met. For texts the row holds an address into storage, which must therefore outlive the
// use of the row.
CriterionRow randomSelectionRow(int16_t field, FieldType type, SelectionRandom& g,
                                std::deque<Bytes>* storage) {
    static const CriterionOperator kOperators[] = {'<', '=', '>', 'G', 'L', 'N', 'C', 'S'};
    CriterionRow row;
    row.fieldNumber = field;
    row.op = kOperators[g.pick(8)];
    // One row in three is joined by "or". The caller overwrites the connector of its last row.
    row.connector = g.pick(3) == 0 ? kConnectOr : kConnectAnd;
    switch (type) {
        case kTypeByte:
            row.value.bytes[0] = static_cast<uint8_t>(g.pick(4));
            break;
        case kTypeShort:
            row.value = slotShort(static_cast<int16_t>(g.pick(7) - 3));
            break;
        case kTypeLong:
        case kTypeULong:
            row.value = slotLong(g.pick(7) - 3);
            break;
        case kTypeFloat:
            row.value = slotFloat(static_cast<float>(g.pick(5) - 2));
            break;
        case kTypeDouble:
            row.value = slotDouble((g.pick(9) - 4) * 0.5);
            break;
        case kTypeDate:
            row.value =
                slotDate(static_cast<uint8_t>(1 + g.pick(3)), static_cast<uint8_t>(1 + g.pick(2)),
                         static_cast<int16_t>(1999 + g.pick(2)));
            break;
        default: {
            const std::string t = g.text(1000);
            // A deque leaves its elements in place when it grows at the end, so the addresses held
            // by earlier rows stay good.
            storage->push_back(type == kTypeCountedText ? storedCounted(t) : storedText(t));
            row.referenceKind = kRefPointer;
            row.value = addressSlot(storage->back().data());
            // The length is that of the plain text, not of the stored form that the address leads
            // to.
            row.valueLength = static_cast<int32_t>(t.size());
            row.noCase = static_cast<uint8_t>(g.pick(2));
            break;
        }
    }
    return row;
}

TwoTableFile::TwoTableFile(SelectionRandom& g, TwoTableShape shape)
    : context_(8), path_("selection_runs"), g_(g) {
    for (int i = 0; i < 2; ++i) {
        // Field 0 is a long in both tables, which lets them share an index on it. With 2 to 5
        // columns more, fields 1 and 2 exist as well, and run names them as hit fields.
        std::vector<FieldType> types = {kTypeLong};
        const int columns = 2 + g.pick(4);
        for (int c = 0; c < columns; ++c) types.push_back(kTypes[g.pick(11)]);
        types_[i] = types;
    }
    // Half the files walk both tables' records along one shared index.
    shared_ = g.pick(2) == 0;
    std::vector<IndexSpec> indexesOfA = {{kFirstIndex, {{0}}}};
    if (shape.variedIndexes) {
        const auto columns = static_cast<int>(types_[0].size());
        const auto field = static_cast<int16_t>(1 + g.pick(columns - 1));
        // Kind 0 keeps the ascending index on field 0, 1 turns it to descending, 2 keys on another
        // field, and 3 keys on another field followed by field 0.
        const int kind = g.pick(4);
        if (kind == 1) orderOfZero_ = kDescending;
        if (kind == 1) indexesOfA[0].segments = {{0, kDescending}};
        if (kind == 2) indexesOfA[0].segments = {{field}};
        if (kind == 3)
            indexesOfA[0].segments = {{field, g.pick(2) == 0 ? kAscending : kDescending}, {0}};
        // Only kinds 0 and 1 have field 0 as their sole segment; planting entries and sharing the
        // index both rest on this.
        keysOnFieldZero_ = kind <= 1;
        keyFields_ = {indexesOfA[0].segments[0].field};
        if (g.pick(2) == 0) {
            const auto other = static_cast<int16_t>(1 + g.pick(columns - 1));
            indexesOfA.push_back({12, {{other}}});
            keyFields_.push_back(other);
        }
        // Table B keys on field 0 alone, so index 9 can serve both tables only when table A's keys
        // have that same form.
        shared_ = shared_ && keysOnFieldZero_;
    }
    a_ = std::make_unique<TestDefinition>(types_[0], indexesOfA);
    // Table B takes index 9 when it is shared and 10 otherwise. It follows orderOfZero_, so both
    // tables put their keys into a shared index in the same order.
    b_ = std::make_unique<TestDefinition>(
        types_[1], std::vector<IndexSpec>{
                       {static_cast<int16_t>(shared_ ? kFirstIndex : 10), {{0, orderOfZero_}}}});
    ok_ = a_->ok() && b_->ok() &&
          createRecordFile(&file_, path_.c_str(), kOpenExclusive, context_.get()) == kOk;
    if (ok_ && g.pick(2) == 0) ok_ = setIndexOptions(&file_, kFirstIndex, 1) == kOk;
}

TwoTableFile::~TwoTableFile() {
    if (ok_) closeRecordFile(&file_, context_.get());
}

void TwoTableFile::add(int count) {
    for (int r = 0; r < count; ++r) {
        // About seven records in ten go to table A.
        const int t = g_.pick(10) < 7 ? 0 : 1;
        TestDefinition& def = t == 0 ? *a_ : *b_;
        for (size_t f = 0; f < types_[t].size(); ++f)
            setRandomValue(def, static_cast<int>(f), types_[t][f], g_);
        // A record that was refused gets no entry in table_, so the later steps pass it over.
        if (addRecord(&file_, def.get(), context_.get()) != kOk) continue;
        const auto number = static_cast<size_t>(file_.currentRecord);
        // Numbers skipped by the growth are marked as holding no record: with 3 entries and record
        // 5, the table grows to 6 and entries 3 and 4 are -1. A reused number simply overwrites
        // its old mark.
        if (table_.size() <= number) table_.resize(number + 1, -1);
        table_[number] = t;
    }
}

void TwoTableFile::deleteSome(int share) {
    for (size_t n = 0; n < table_.size(); ++n) {
        if (table_[n] < 0 || g_.pick(share) != 0) continue;
        // deleteRecord is given no number; it works on the file's current record, which must be
        // set first.
        setCurrentRecord(&file_, static_cast<uint32_t>(n));
        TestDefinition& def = table_[n] == 0 ? *a_ : *b_;
        if (deleteRecord(&file_, def.get(), context_.get()) == kOk) table_[n] = -1;
    }
}

// Works on the data index directly: it copies a record's image, removes it and puts a changed one
// back under the same number. The other indexes are not touched, so their keys go on naming the
// record, and table_ still counts it.
void TwoTableFile::damageSome(int share) {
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
        // The image is copied before its memory is given back; the lines below work on the copy
        // alone.
        Bytes image(static_cast<uint8_t*>(pointer), static_cast<uint8_t*>(pointer) + length);
        freeGlobalPtr(pointer);
        const int kind = g_.pick(5);
        deleteKeyChecked(&file_, dataIndex(), nullptr, record, context_.get());
        if (kind == 0) continue;  // the image is gone, its keys stay
        // The new length lies between 0 and length - 1, so the image always gets shorter, possibly
        // empty.
        if (kind == 1) image.resize(static_cast<size_t>(g_.pick(length)));
        // Flips a byte behind the first seven: with 20 bytes, one at offset 7 to 19. The image
        // must be longer than 7 bytes for this draw.
        if (kind == 2) image[static_cast<size_t>(7 + g_.pick(length - 7))] ^= 0xFF;
        if (kind == 3) image[6] = static_cast<uint8_t>(g_.pick(8));  // fewer or more fields
        if (kind == 4) image[5] = 1;                                 // hundreds more

        insertKeyChecked(&file_, dataIndex(), nullptr, record, image.data(),
                         static_cast<int32_t>(image.size()), kDuplicateKeys, context_.get());
    }
}

void TwoTableFile::plantIndexEntries(int count) {
    if (!keysOnFieldZero_) return;
    for (int i = 0; i < count; ++i) {
        // Keys run from -4 to 4, one beyond the records' own -3 to 3 at either end, so planted
        // entries also land before and after them.
        const int32_t key = g_.pick(9) - 4;
        const auto record = static_cast<uint32_t>(g_.pick(static_cast<int>(table_.size()) + 5));
        const int sizes[] = {0, 0, 3, 40, 700, 1500, 2600};
        Bytes data(static_cast<size_t>(sizes[g_.pick(7)]), static_cast<uint8_t>(i));
        // The row must carry the index's own direction, or the entry would be placed by the wrong
        // order in a descending index.
        std::vector<SegmentDef> rows = {inlineRow(kTypeLong, &key, 4, orderOfZero_), endRow()};
        insertKeyChecked(&file_, kFirstIndex, rows.data(), record, data.data(),
                         static_cast<int32_t>(data.size()), kDuplicateKeys, context_.get());
    }
}

bool TwoTableFile::closeLeafChain() {
    EngineContext* context = context_.get();
    Node node{};
    const int32_t root = getIndexRoot(&file_, kFirstIndex);
    if (root == kNoNode || readTreeNode(&file_, kFirstIndex, root, &node, context) != kOk)
        return false;
    std::vector<int32_t> leaves = {root};
    // Goes down by first children to level 0. The list is started anew at each level, so it ends
    // up holding just the leftmost leaf.
    while (node.header.level > 0) {
        const int32_t child = node.header.firstChild;
        if (readTreeNode(&file_, kFirstIndex, child, &node, context) != kOk) return false;
        leaves = {child};
    }
    // Needs a chain that still ends in kNoNode, so call this at most once on a file: after a
    // success the links go round.
    while (node.header.next != kNoNode) {
        leaves.push_back(node.header.next);
        if (readTreeNode(&file_, kFirstIndex, leaves.back(), &node, context) != kOk) return false;
    }
    // Fewer than three leaves are refused, and nothing is patched then. The file's nodes are
    // closed in the cache before the bytes on disk change beneath it.
    if (leaves.size() < 3 || closeFileNodes(&file_, &context->nodeCache) != kOk) return false;
    // Both links are set, so neighbours agree with each other: for leaves 5, 8 and 12, node 12
    // gets 5 as next and node 5 gets 12 as previous.
    patchFile(&file_, nodeAt(leaves.back()) + kNextOffset, be32(leaves.front()));
    patchFile(&file_, nodeAt(leaves.front()) + kPreviousOffset, be32(leaves.back()));
    return true;
}

SelectionOutcome TwoTableFile::run(SelectionRunSpec& spec, const SelectionWay& way) {
    SelectionOutcome out;
    // Every way starts from the same place: the first record, the data index's cursor on it,
    // the walked indexes' cursors on their first entries.
    for (int16_t index : {kFirstIndex, int16_t{10}, int16_t{12}})
        positionRecord(&file_, index, kStepFirst, context_.get());
    positionRecord(&file_, dataIndex(), kStepFirst, context_.get());
    setFileOrderPass(context_.get(), way.pass);
    setLeafWalk(context_.get(), way.leafWalk);
    // The copy keeps the counter and log of one run out of the next, so the same spec can be run
    // again in another way.
    SelectionScript runScript = spec.script;
    script = &runScript;
    // The selection is handed a copy of the rows, which leaves the spec's own as they were for the
    // next way.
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
    // Both settings belong to the context, which outlives the run, so they go back to the defaults
    // of SelectionWay.
    setFileOrderPass(context_.get(), FileOrderPass::kWhereItPays);
    setLeafWalk(context_.get(), true);
    // Read here because freeSelection comes before the place where the index is needed.
    const int16_t walkedIndex = set.context->walkedIndex;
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
    // Taken before walkedState and the step along the data index, since both move the file's
    // position.
    out.current = file_.currentRecord;
    // This makes one step more than a run without it, so compare only outcomes whose ways agree on
    // walked.
    if (way.walked) out.walked = walkedState(&file_, walkedIndex, context_.get());
    out.nextInDataIndex = positionRecord(&file_, dataIndex(), kStepNext, context_.get());
    out.afterStep = file_.currentRecord;
    return out;
}

SelectionRunSpec randomSelectionRun(TwoTableFile& file, SelectionRandom& g, int keyShare,
                                    int maxPeriod) {
    SelectionRunSpec spec;
    const int kind = g.pick(10);
    spec.type = kind == 0 ? kSelectCount : kind == 1 ? kSelectHits : kSelectRecords;
    const std::vector<FieldType>& types = file.typesOfA();
    const std::vector<int16_t>& keys = file.keyFields();
    const int rows = 1 + g.pick(3);
    // The rows point into this storage and each call clears it, so a spec with text criteria is
    // good only until the next call.
    static std::deque<Bytes> storage;
    storage.clear();
    for (int i = 0; i < rows; ++i) {
        // Mostly fields outside the index; now and then a key or a field that is not there.
        const int which = g.pick(keyShare);
        // The constructor gives one or two key fields, hence pick(2); a third index would need a
        // wider draw.
        const int16_t key = keys.size() == 1 ? keys[0] : keys[static_cast<size_t>(g.pick(2))];
        // With 4 fields, a missing field is 4 or 5 and the usual case 1 to 3, which may still hit
        // a key field when the indexes vary.
        const auto field =
            static_cast<int16_t>(which == 0   ? key
                                 : which == 1 ? static_cast<int>(types.size()) + g.pick(2)
                                              : 1 + g.pick(static_cast<int>(types.size()) - 1));
        // A missing field has no entry in types, so it is given a long instead of reading past the
        // end.
        const FieldType type = field < static_cast<int16_t>(types.size())
                                   ? types[static_cast<size_t>(field)]
                                   : kTypeLong;
        spec.rows.push_back(randomSelectionRow(field, type, g, &storage));
    }
    // The criteria carry no count of rows; this connector marks the last one.
    spec.rows.back().connector = kConnectLast;
    if (g.pick(4) == 0) spec.maxScanned = 1 + g.pick(60);
    if (g.pick(4) == 0) spec.maxMatched = 1 + g.pick(20);
    spec.period = 1 + g.pick(maxPeriod);
    spec.callback = g.pick(2) == 0;
    // The script has an effect only when callback is set, as run passes no progress function
    // otherwise.
    if (g.pick(4) == 0) spec.script.stopAt = 1 + g.pick(40);
    if (g.pick(4) == 0) spec.script.clearEvery = 1 + g.pick(3);
    return spec;
}

namespace {

std::string summary(const SelectionOutcome& o) {
    return "answer " + std::to_string(o.status) + ", scanned " + std::to_string(o.scanned) +
           ", matched " + std::to_string(o.matched) + ", stored " + std::to_string(o.appended);
}

}  // namespace

void expectSameOutcome(const SelectionOutcome& usual, const SelectionOutcome& other,
                       const std::string& context) {
    const std::string where = context + ": " + summary(usual) + " / " + summary(other);
    // EXPECT rather than ASSERT lets one failure show all the parts that differ, each with the
    // summaries of both runs.
    EXPECT_EQ(other.status, usual.status) << where;
    EXPECT_EQ(other.scanned, usual.scanned) << where;
    EXPECT_EQ(other.matched, usual.matched) << where;
    EXPECT_EQ(other.appended, usual.appended) << where;
    EXPECT_EQ(other.entries, usual.entries) << where;
    EXPECT_EQ(other.calls, usual.calls) << where;
    EXPECT_EQ(other.current, usual.current) << where;
    EXPECT_EQ(other.walked, usual.walked) << where;
    EXPECT_EQ(other.nextInDataIndex, usual.nextInDataIndex) << where;
    EXPECT_EQ(other.afterStep, usual.afterStep) << where;
}

}  // namespace quor_test
