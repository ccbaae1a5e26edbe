// The walk of a starts-with selection over text keys: random tables of texts that word sort
// orders with hyphens, apostrophes, accents, ligatures and case passed over at first, random
// prefixes; every run's records, counts and hit texts must equal a filter of all records by
// the comparisons themselves, and an ascending walk must end at the first key that has sorted
// past every text the prefix allows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "index_cursor.h"
#include "message_box_recorder.h"
#include "platform.h"
#include "record_operations.h"
#include "selection.h"
#include "selection_compare.h"
#include "selection_table.h"
#include "stored_values.h"

namespace {

using namespace tundril;
using namespace quor_test;

// Fields: 0 text, 1 text without case, 2 group (byte), 3 text in a descending index.
constexpr int16_t kText = 0;
constexpr int16_t kNoCase = 1;
constexpr int16_t kGroup = 2;
constexpr int16_t kDescendingText = 3;
// Indexed by field number, so the order must follow the constants above.
const std::vector<FieldType> kTypes = {kTypeText, kTypeTextNoCase, kTypeByte, kTypeText};

constexpr int16_t kTextIndex = 4;
constexpr int16_t kNoCaseIndex = 5;
constexpr int16_t kGroupTextIndex = 6;        // group, then text
constexpr int16_t kGroupDownNoCaseIndex = 7;  // group descending, then text without case
constexpr int16_t kDescendingTextIndex = 8;

// Two indexes put the group before the text, so that an '=' row on the group and an 'S' row on the
// text can fall on the same key.
const std::vector<IndexSpec> kIndexes = {
    {kTextIndex, {{kText}}},
    {kNoCaseIndex, {{kNoCase}}},
    {kGroupTextIndex, {{kGroup}, {kText}}},
    {kGroupDownNoCaseIndex, {{kGroup, kDescending}, {kNoCase}}},
    {kDescendingTextIndex, {{kDescendingText, kDescending}}},
};

const char* const kTextPieces[] = {
    "a", "A", "b", "B", "c",    "ab",   "Ab",   "-",    "'",    " ",    "e",    "ae", "s",    "ss",
    "1", "2", ".", ",", "\xE9", "\xC9", "\xE6", "\xC6", "\xDF", "\xAD", "\x01", "z",  "\xFC", "u"};
// Each entry is a single character, which lets prefix() reach its drawn length exactly.
const char* const kPrefixCharacters[] = {"a",    "A",    "b",    "e", "s", "-",    "'", " ", "\xE9",
                                         "\xC9", "\xE6", "\xDF", "1", ".", "\xAD", "c", "u"};

struct Record {
    // Indexed by field number. Entry 2 stays empty, since field 2 is the byte held in group.
    std::string text[4];
    uint8_t group = 0;
};

struct Rule {
    // The field decides which of text and group counts; the other one is ignored.
    int16_t field;
    CriterionOperator op;
    std::string text;  // texts
    uint8_t group;     // the byte field
    CriterionConnector connector;
};

struct Generator {
    std::mt19937 random;
    // Must be filled before text() is first called, because picking from an empty list would
    // divide by zero.
    std::vector<std::string> prefixes;

    int pick(int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); }
    // The length comes from the array's type, so either list can grow without a number to change
    // here.
    template <size_t N>
    const char* any(const char* const (&list)[N]) {
        return list[pick(static_cast<int>(N))];
    }

    std::string prefix() {
        std::string p;
        // One to four characters, never none: an empty prefix would not narrow a walk.
        const int length = 1 + pick(4);
        while (static_cast<int>(p.size()) < length) p += any(kPrefixCharacters);
        return p;
    }
    std::string text() {
        // Keys equal to a prefix, or a prefix and more, besides texts of random pieces.
        std::string t;
        // One text in ten is a prefix as it stands, three in ten are a prefix with up to four
        // pieces behind it, and the other six are pieces alone, which may come to an empty text.
        const int kind = pick(10);
        if (kind == 0)
            return prefixes[static_cast<size_t>(pick(static_cast<int>(prefixes.size())))];
        if (kind <= 3) t = prefixes[static_cast<size_t>(pick(static_cast<int>(prefixes.size())))];
        const int pieces = pick(5);
        for (int i = 0; i < pieces; ++i) t += any(kTextPieces);
        return t;
    }
};

// --- The filter of all records, by the comparisons themselves ---------------------------------

bool satisfies(const Record& record, const Rule& rule) {
    const FieldType type = kTypes[static_cast<size_t>(rule.field)];
    // The value and the criterion are named locals because the field and the row refer to their
    // bytes during the comparison.
    const Bytes value =
        type == kTypeByte ? Bytes{record.group} : storedText(record.text[rule.field]);
    const Bytes criterion = storedText(rule.text);
    CriterionRow row;
    row.op = rule.op;
    if (type == kTypeByte) {
        row.value.bytes[0] = rule.group;
    } else {
        row.referenceKind = kRefPointer;
        row.value = addressSlot(criterion.data());
    }
    // The comparison wants somewhere to report range flags. They are not used here: the end of a
    // walk is worked out separately, from primary weights.
    RangeFlags flags;
    return compareFieldValue(storedField(type, value), row, &flags) != 0;
}

// Left to right, without precedence.
bool matches(const Record& record, const std::vector<Rule>& rules) {
    // False joined by '|' lets the first row's own result through. For rows C '|' S1 '&' S2 this
    // gives (C or S1) and S2.
    bool result = false;
    CriterionConnector join = '|';
    for (const Rule& rule : rules) {
        const bool r = satisfies(record, rule);
        result = join == '&' ? (result && r) : (result || r);
        join = rule.connector;
    }
    return result;
}

// --- Where an ascending walk must end ---------------------------------------------------------

std::vector<uint16_t> primaries(const std::string& text, bool ignoreCase) {
    // Ample room: the longest text here is a prefix of 4 characters with 4 pieces of 2, which is
    // 12.
    std::vector<uint16_t> w(1024);
    const int n = textPrimaryWeights(text.c_str(), ignoreCase, w.data(), 1024);
    // A negative count is taken as no weights at all, so passed() finds no difference and does not
    // end the walk on that key.
    w.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return w;
}

// The key's primary weights differ from the prefix's within the prefix's and are greater.
bool passed(const std::string& key, const std::string& prefix, bool ignoreCase) {
    const std::vector<uint16_t> k = primaries(key, ignoreCase);
    const std::vector<uint16_t> p = primaries(prefix, ignoreCase);
    // Only the first difference counts. Against the prefix "ab", the key "b" differs at once and
    // is greater, so it has passed; "aa" differs at the second weight but is smaller.
    for (size_t i = 0; i < k.size() && i < p.size(); ++i) {
        if (k[i] != p[i]) return k[i] > p[i];
    }
    // Either the key begins with the prefix's weights or it ran out first, as "a" does against
    // "ab". Texts that match may still follow, so the walk goes on.
    return false;
}

// The walks whose end the test predicts: one 'S' row on the text of an ascending index, alone
// or with an '=' row on a leading group segment, in either row order.
struct Shape {
    // groupDescending has a meaning only when grouped is set; it tells on which side of the wanted
    // group the walk begins.
    int16_t index;
    int16_t textField;
    bool grouped;
    bool groupDescending;
};
const Shape kShapes[] = {
    {kTextIndex, kText, false, false},
    {kNoCaseIndex, kNoCase, false, false},
    {kGroupTextIndex, kText, true, false},
    {kGroupDownNoCaseIndex, kNoCase, true, true},
};

// The shapes name only kText and kNoCase, so one test of the field is enough to pick the
// comparison.
int textOrder(int16_t field, const std::string& a, const std::string& b) {
    return field == kNoCase ? compareTextNoCase(a.c_str(), b.c_str())
                            : compareText(a.c_str(), b.c_str());
}

// Candidates the run looks at: from the first key at or above the seek key up to the first
// whose failed row shows that no later key can match.
int32_t expectedScanned(const Shape& shape, const std::vector<Record>& records,
                        const std::vector<uint32_t>& walk, const std::vector<Rule>& rules,
                        uint8_t group, const std::string& prefix) {
    int32_t scanned = 0;
    // Set at the first key the seek can land on and never cleared: keys are skipped only at the
    // front of the walk.
    bool started = false;
    for (uint32_t number : walk) {
        const Record& r = records[number];
        const int text = textOrder(shape.textField, r.text[shape.textField], prefix);
        if (!started) {
            // 'S' binds no segment behind '=': the seek key is the group alone.
            bool before = text < 0;
            // With a group, its order replaces the text's. For group 1 in an ascending index, keys
            // of group 0 are skipped and a key of group 1 with the text "a" already counts, though
            // the prefix is "c". In a descending index it is group 2 that comes before.
            if (shape.grouped) before = shape.groupDescending ? r.group > group : r.group < group;
            if (before) continue;
            started = true;
        }
        // Counted before its rows are tested, because the key that ends the walk has been looked
        // at too.
        ++scanned;
        // The first failed row settles the candidate. With no rules the loop does nothing, and the
        // count runs from the starting key to the end of the index.
        for (const Rule& rule : rules) {
            if (satisfies(r, rule)) continue;
            // The walk began at the wanted group or past it, so a failed '=' means that no key of
            // that group is left. If the group does not exist, the first candidate already ends
            // the walk with a count of 1.
            if (rule.op == '=') return scanned;
            // A failed 'S' ends the walk only when the text sorts past the prefix. A text before
            // it, as in the next group's first keys, does not.
            if (passed(r.text[shape.textField], prefix, shape.textField == kNoCase)) return scanned;
            // Rows behind a failed one are not consulted, so row order matters: with 'S' first, a
            // key of a later group whose text lies before the prefix is passed over without its
            // '=' row ever ending the walk.
            break;
        }
    }
    return scanned;
}

// --- Runs ---------------------------------------------------------------------------------------

struct Result {
    // Holds copies of all that the checks need, since the selection set is freed before runRules
    // returns.
    StatusCode status = kOk;
    std::vector<uint32_t> records;
    std::vector<std::string> hits;
    int32_t matched = 0;
    int32_t stored = 0;
    int32_t scanned = 0;
    int16_t walked = 0;
    StepDirection direction = 0;
};

Result runRules(SelectionTable& table, const std::vector<Rule>& rules, SelectionType type) {
    std::vector<Bytes> texts;
    // Room for one text per rule, so the elements stay in place while the rows hold addresses of
    // their bytes.
    texts.reserve(rules.size());
    std::vector<CriterionRow> rows;
    for (const Rule& rule : rules) {
        CriterionRow row;
        row.fieldNumber = rule.field;
        row.op = rule.op;
        row.connector = rule.connector;
        if (kTypes[static_cast<size_t>(rule.field)] == kTypeByte) {
            row.value.bytes[0] = rule.group;
        } else {
            texts.push_back(storedText(rule.text));
            row.referenceKind = kRefPointer;
            row.value = addressSlot(texts.back().data());
        }
        rows.push_back(row);
    }
    // The list ends at -1. Its order and the separator below must agree with the hit text that
    // runSeed puts together for its comparison.
    const int16_t hitFields[] = {kText, kNoCase, -1};
    CriteriaSpec spec;
    spec.rows = rows.data();
    spec.hitFields = hitFields;
    spec.separator = '|';
    SelectionSet set;
    Result result;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(initSelection(&set, type, table.def().get()), kOk);
    result.status = runSelection(table.file(), table.def().get(), type, &spec, &set, 0, 0, 1,
                                 nullptr, table.context());
    result.matched = getSelectionCount(&set);
    result.stored = getSelectionStoredCount(&set);
    result.scanned = getSelectionScannedCount(&set);
    result.walked = set.context->walkedIndex;
    result.direction = set.context->direction;
    // A counting run keeps its stored count, but no list is read from it, so records and hits stay
    // empty.
    for (int32_t i = 0; i < result.stored && type != kSelectCount; ++i) {
        SelectionHit hit;
        EXPECT_EQ(getSelectionHit(&set, &hit, i), kOk);
        result.records.push_back(hit.recordNumber);
        if (type == kSelectHits) result.hits.push_back(hit.text);
    }
    freeSelection(&set);
    return result;
}

// Texts are shown in hex, since many of their bytes would not print or would look alike.
std::string describe(const std::vector<Rule>& rules) {
    std::string s;
    for (const Rule& r : rules) {
        s += 'f';
        s += std::to_string(r.field) + " " + static_cast<char>(r.op) + " [" +
             (r.field == kGroup ? std::to_string(r.group) : hexBytes(r.text)) + "] " +
             static_cast<char>(r.connector) + " ";
    }
    return s;
}

struct Tally {
    // predicted counts the runs whose scanned count was checked, endedEarly those of them that
    // stopped before the index did. The test needs a good share of the latter, or the check of the
    // ending would prove little.
    int predicted = 0;
    int endedEarly = 0;
};

void runSeed(uint32_t seed, Tally* tally) {
    Generator g{std::mt19937(seed), {}};
    // The pool comes first, as the texts drawn below build on it.
    for (int i = 0; i < 12; ++i) g.prefixes.push_back(g.prefix());
    SelectionTable table(kTypes, kIndexes);
    ASSERT_TRUE(table.ok()) << "seed " << seed;
    std::vector<Record> records;
    const int count = 100 + g.pick(200);
    for (int n = 0; n < count; ++n) {
        Record r;
        // The three text fields get independent texts, so the indexes order the same records
        // differently.
        for (int f : {kText, kNoCase, kDescendingText}) r.text[f] = g.text();
        r.group = static_cast<uint8_t>(g.pick(3));
        for (int f : {kText, kNoCase, kDescendingText}) table.def().setText(f, r.text[f]);
        table.def().setByte(kGroup, r.group);
        const uint32_t number = table.add();
        ASSERT_NE(number, 0xFFFFFFFFu) << "seed " << seed;
        if (records.size() <= number) records.resize(number + 1);
        records[number] = r;
    }

    for (int run = 0; run < 40; ++run) {
        // Two runs in three or so take a prefix that texts were built from and so tend to find
        // something; the rest take a fresh one that may match nothing.
        const std::string prefix =
            g.pick(3) == 0 ? g.prefix() : g.prefixes[static_cast<size_t>(g.pick(12))];
        const uint8_t group = static_cast<uint8_t>(g.pick(3));
        // Forms 0 to 4 have a predictable end, forms 5 to 7 are checked for their answer only. The
        // shape below is drawn for form 5 as well, which does not use it.
        const int form = g.pick(8);
        const Shape& shape = kShapes[g.pick(4)];
        std::vector<Rule> rules;
        bool predicted = form < 5;
        if (form < 5) {
            const Rule starts{shape.textField, 'S', prefix, 0, ';'};
            if (shape.grouped) {
                const Rule equal{kGroup, '=', "", group, '&'};
                // Forms 0, 2 and 4 put the group first, 1 and 3 the text, so both row orders are
                // covered.
                if (form % 2 == 0) {
                    rules = {equal, starts};
                } else {
                    rules = {starts, equal};
                    // After the swap the connectors sit on the wrong rows: ';' has to be on the
                    // last row and '&' on the one before it.
                    rules[0].connector = '&';
                    rules[1].connector = ';';
                }
            } else {
                rules = {starts};
            }
        } else if (form == 5) {
            // Descending: the walk goes backwards and is left to run to its end.
            rules = {{kDescendingText, 'S', prefix, 0, ';'}};
        } else if (form == 6) {
            // Rows joined by '|' are taken in order; only the last row binds.
            rules = {{shape.textField, 'C', g.any(kPrefixCharacters), 0, '|'},
                     {shape.textField, 'S', g.prefix(), 0, '&'},
                     {shape.textField, 'S', prefix, 0, ';'}};
        } else {
            // A row on a field outside the walked index loads the record.
            const int16_t other = shape.textField == kText ? kNoCase : kText;
            rules = {{shape.textField, 'S', prefix, 0, '&'}, {other, 'N', g.text(), 0, ';'}};
        }
        const SelectionType type = static_cast<SelectionType>(g.pick(3));
        std::string what = "seed ";
        what += std::to_string(seed) + " run " + std::to_string(run) + " type " +
                std::to_string(type) + ": " + describe(rules);
        const Result got = runRules(table, rules, type);
        ASSERT_EQ(got.status, kOk) << what;

        std::vector<uint32_t> expected;
        const std::vector<uint32_t> walk = table.walk(got.walked, got.direction);
        for (uint32_t number : walk) {
            if (matches(records[number], rules)) expected.push_back(number);
        }
        // The counts are checked before the lists: for a counting run they are all there is to
        // compare.
        ASSERT_EQ(got.matched, static_cast<int32_t>(expected.size())) << what;
        ASSERT_EQ(got.stored, got.matched) << what;
        if (type != kSelectCount) {
            ASSERT_EQ(got.records, expected) << what;
        }
        // Runs of other types have no hits and skip this loop. Indexing expected is in range
        // because the record lists were just found equal.
        for (size_t i = 0; i < got.hits.size(); ++i) {
            const Record& r = records[expected[i]];
            ASSERT_EQ(got.hits[i], r.text[kText] + "|" + r.text[kNoCase]) << what;
        }
        if (form == 5) {
            ASSERT_EQ(got.walked, kDescendingTextIndex) << what;
        }
        if (!predicted) continue;
        // The prediction below holds only for a forward walk over the shape's own index, so both
        // are settled first.
        ASSERT_EQ(got.walked, shape.index) << what;
        ASSERT_EQ(got.direction, kStepNext) << what;
        const int32_t scanned = expectedScanned(shape, records, walk, rules, group, prefix);
        ASSERT_EQ(got.scanned, scanned) << what;
        ++tally->predicted;
        // The same count with no rules gives every key from the start to the index's end. If 40
        // keys lie there and the run looked at 12, it ended early.
        if (scanned < expectedScanned(shape, records, walk, {}, group, prefix)) ++tally->endedEarly;
    }
}

TEST(SelectionWalk, StartsWithEndsOnceNoLaterTextCanMatch) {
    MessageBoxRecorder boxes;
    Tally tally;
    // The tally runs across all 15 seeds, 600 runs in all, of which about five in eight are
    // predicted.
    for (uint32_t seed = 1; seed <= 15; ++seed) {
        runSeed(seed, &tally);
        if (HasFatalFailure()) return;
    }
    // Most walks stop before the end of the index.
    EXPECT_GT(tally.endedEarly, tally.predicted * 3 / 5);
    EXPECT_TRUE(boxes.boxes().empty());
}

// --- Steps from the cursor's place against steps from its key ---------------------------------

// What one run of the engine gave and did: the callback sees every candidate, and at some of
// them adds or deletes a record through the record operations; in the second of two identical
// tables it also makes the walked cursor forget its node, so that every step finds its place
// from the cursor's key alone (and reads the key from the cursor).
struct Mutator {
    SelectionTable* table = nullptr;
    // A definition apart from the table's own: the callback fills in its fields in the middle of a
    // run, and the definition the run was given must not change under it.
    TestDefinition* def = nullptr;
    std::mt19937 random;
    // Points at the table's list of live records, which lasts from run to run, so a later run
    // deletes only records that still exist.
    std::vector<uint32_t>* live = nullptr;
    bool forget = false;
    // Starts at 0 for each run and is held to 40, since an added key can land ahead of the cursor
    // and lengthen the walk it was added from.
    int changes = 0;
    std::vector<std::string> log;
};
// The callback is a plain function with no parameter for the test's own state, so it finds it
// here. Set just before a run and cleared right after it.
Mutator* gMutator = nullptr;

uint8_t mutateAndLog(SelectionSet* set, SelectionHit* hit, uint32_t matched, uint8_t*) {
    Mutator& m = *gMutator;
    RecordFile* file = m.table->file();
    // Logged before anything is changed, so each entry shows the state in which the engine made
    // the call. With no match, the hit's record number is not read.
    m.log.push_back(std::to_string(set->scanned) + ":" + std::to_string(matched) + ":" +
                    (matched ? std::to_string(hit->recordNumber) : std::string("-")) + ":" +
                    std::to_string(file->currentRecord));
    // Drawn on each call, even once the limit is reached. Both tables then use up the same random
    // numbers for as long as the engine makes the same calls. One roll in sixteen adds, one
    // deletes.
    const uint32_t roll = m.random() % 16;
    if (m.changes < 40 && roll == 0) {
        ++m.changes;
        // One to five letters from a to c, as in the table's first records, so new keys fall among
        // the old ones, before or behind the cursor.
        std::string text(1 + m.random() % 5, 'a');
        for (char& c : text) c = static_cast<char>('a' + m.random() % 3);
        for (int16_t f : {kText, kNoCase, kDescendingText}) m.def->setText(f, text);
        m.def->setByte(kGroup, static_cast<uint8_t>(m.random() % 3));
        EXPECT_EQ(addRecord(file, m.def->get(), m.table->context()), kOk);
        // The number of the new record is taken from the file's current record, so it must be read
        // before anything else moves that.
        m.live->push_back(static_cast<uint32_t>(file->currentRecord));
    } else if (m.changes < 40 && roll == 1 && !m.live->empty()) {
        ++m.changes;
        // Any live record may go, the candidate itself or one that the walk has yet to reach.
        const size_t at = m.random() % m.live->size();
        EXPECT_EQ(setCurrentRecord(file, (*m.live)[at]), kOk);
        EXPECT_EQ(deleteRecord(file, m.def->get(), m.table->context()), kOk);
        // Removed from the list so that it is not deleted twice. Keeping the others in order lets
        // the same draw pick the same place in both tables' lists.
        m.live->erase(m.live->begin() + static_cast<std::ptrdiff_t>(at));
    }
    // Comes after the change, so nothing the add or delete left in the cursors' nodes helps the
    // next step.
    if (m.forget) forgetCursorNodes(file);
    return 1;
}

TEST(SelectionWalk, StepsFromThePlaceAnswerAsStepsFromTheKeyWhileRecordsChange) {
    MessageBoxRecorder boxes;
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::vector<std::unique_ptr<SelectionTable>> tables;
        std::vector<std::unique_ptr<TestDefinition>> defs;
        std::vector<std::vector<uint32_t>> live(2);
        for (int t = 0; t < 2; ++t) {
            tables.push_back(std::make_unique<SelectionTable>(kTypes, kIndexes));
            defs.push_back(std::make_unique<TestDefinition>(kTypes, kIndexes));
            ASSERT_TRUE(tables[t]->ok());
            // Seeded alike for both tables, which gives them the same records in the same order.
            std::mt19937 random(seed);
            for (int r = 0; r < 400; ++r) {
                std::string text(1 + random() % 6, 'a');
                for (char& c : text) c = static_cast<char>('a' + random() % 3);
                for (int16_t f : {kText, kNoCase, kDescendingText})
                    tables[t]->def().setText(f, text);
                tables[t]->def().setByte(kGroup, static_cast<uint8_t>(random() % 3));
                const uint32_t number = tables[t]->add();
                ASSERT_NE(number, 0xFFFFFFFFu);
                live[t].push_back(number);
            }
        }
        // The criteria come from a stream of their own, drawn once per run outside the loop over
        // the tables, so both get the same question.
        std::mt19937 pick(seed * 7919u);
        for (int run = 0; run < 12; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const int16_t textField = pick() % 2 == 0 ? kText : kNoCase;
            const CriterionOperator ops[] = {kOpStartsWith, '>', 'G', '<', 'L', kOpEqual};
            const CriterionOperator op = ops[pick() % 6];
            std::string value(1 + pick() % 2, 'a');
            for (char& c : value) c = static_cast<char>('a' + pick() % 3);
            // Now and then a row outside the walked index's key, so that records are read.
            const bool withGroup = pick() % 2 == 0;
            const uint8_t group = static_cast<uint8_t>(pick() % 3);
            const SelectionType type = pick() % 3 == 0 ? kSelectHits : kSelectRecords;
            const uint32_t mutatorSeed = static_cast<uint32_t>(pick());
            std::string outcome[2];
            for (int t = 0; t < 2; ++t) {
                // Lives until the end of this pass of the loop, as the row refers to its bytes
                // throughout the run.
                const Bytes text = storedText(value);
                CriterionRow rows[2];
                rows[0].fieldNumber = textField;
                rows[0].op = op;
                rows[0].referenceKind = kRefPointer;
                rows[0].value = addressSlot(text.data());
                // Without the group, the first row is marked as the last one, and the second,
                // though filled in, takes no part.
                rows[0].connector = withGroup ? kConnectAnd : kConnectLast;
                rows[1].fieldNumber = kGroup;
                rows[1].op = '>';
                rows[1].value.bytes[0] = group;
                const int16_t hitFields[] = {kText, kGroup, -1};
                CriteriaSpec spec;
                spec.rows = rows;
                spec.hitFields = hitFields;
                spec.separator = '|';
                Mutator mutator;
                mutator.table = tables[t].get();
                mutator.def = defs[t].get();
                // The same seed for both tables: equal walks meet equal changes at equal
                // candidates.
                mutator.random.seed(mutatorSeed);
                mutator.live = &live[t];
                mutator.forget = t == 1;
                gMutator = &mutator;
                SelectionSet set;
                ASSERT_EQ(initSelection(&set, type, tables[t]->def().get()), kOk);
                const StatusCode status =
                    runSelection(tables[t]->file(), tables[t]->def().get(), type, &spec, &set, 3000,
                                 0, 1, mutateAndLog, tables[t]->context());
                gMutator = nullptr;
                std::string& o = outcome[t];
                o = "status ";
                // All that can be seen of the run goes into one string, including where the file
                // and the walked cursor were left. The cursor's index is read from the set's
                // context, so this must come before the set is freed.
                o += std::to_string(status) + " scanned " +
                     std::to_string(getSelectionScannedCount(&set)) + " matched " +
                     std::to_string(getSelectionCount(&set)) + " stored " +
                     std::to_string(getSelectionStoredCount(&set)) + " current " +
                     std::to_string(tables[t]->file()->currentRecord) + " cursor " +
                     std::to_string(getCursorRecord(tables[t]->file(), set.context->walkedIndex)) +
                     "\nlist";
                for (int32_t i = 0; i < getSelectionStoredCount(&set); ++i) {
                    SelectionHit hit;
                    ASSERT_EQ(getSelectionHit(&set, &hit, i), kOk);
                    o += ' ';
                    o += std::to_string(hit.recordNumber);
                    if (type == kSelectHits) o += '=' + hexBytes(hit.text);
                }
                o += "\ncalls";
                // The log also shows how often and in what order the callback ran, which the final
                // list alone would not.
                for (const std::string& call : mutator.log) {
                    o += ' ';
                    o += call;
                }
                freeSelection(&set);
            }
            // Has to stop the test at the first difference: the changes stay in the tables, so
            // later runs would start from unequal ones and their differences would mean nothing.
            ASSERT_EQ(outcome[0], outcome[1]);
        }
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
