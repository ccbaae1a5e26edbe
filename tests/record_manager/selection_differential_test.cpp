// The engine against a brute-force scan: random tables and random criteria; every run's record
// list must equal the list of a scan of every record, in the walked index's order, tested by a
// simple model of the comparisons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "message_box_recorder.h"
#include "platform.h"
#include "selection.h"
#include "selection_table.h"
#include "stored_values.h"

namespace {

using namespace tundril;
using namespace quor_test;

// runSeed draws column types with a literal 11, the length of this list; a type added here is not
// drawn until that number grows too.
const std::vector<FieldType> kColumnTypes = {
    kTypeByte, kTypeShort,      kTypeLong,        kTypeULong, kTypeFloat,     kTypeDouble,
    kTypeText, kTypeTextNoCase, kTypeCountedText, kTypeDate,  kTypeShortBytes};

// One field value in its model form.
struct Value {
    // Generator::value sets just the member that fits the field's type and leaves the rest at
    // their defaults, so describe can print them all. Sixty-four bits hold the signed types and
    // the unsigned long alike.
    int64_t number = 0;
    double real = 0;
    std::string text;  // texts, counted texts, byte strings
    DateValue date;
};

// The hyphen must stay last: counted texts draw from the first seven pieces alone. Letters come in
// both cases so that folding makes a difference, and "ab" can also arise from "a" and "b".
const char* const kPieces[] = {"a", "A", "b", "B", " ", "c", "ab", "-"};
// Each of these is exact in a float, so the casts in engineRow and setValue lose nothing and the
// model may compare doubles for both real types.
const double kReals[] = {-2.5, -1, 0, 0.5, 1, 3};

struct Generator {
    std::mt19937 random;
    // Gives 0 to n - 1; n must be above zero, or the remainder divides by zero. The sequence of
    // mt19937 is fixed by the standard, while the library's distributions are not, so a seed named
    // in a failure gives the same draws again.
    int pick(int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); }

    // Fields and criteria both draw from here, and the ranges are tiny on purpose: equal values,
    // duplicate keys and criteria that hit something come up often.
    Value value(FieldType type) {
        Value v;
        switch (type) {
            case kTypeByte:
                v.number = pick(4);
                break;
            case kTypeShort:
            case kTypeLong:
                v.number = pick(7) - 3;
                break;
            case kTypeULong:
                // One value in four lies above 2147483647. Read as a signed long, 4000000000 would
                // be -294967296 and sort before 0, 1 and 2, so a signed comparison of this type
                // shows up.
                v.number = pick(4) == 0 ? 4000000000LL : pick(3);
                break;
            case kTypeFloat:
            case kTypeDouble:
                v.real = kReals[pick(6)];
                break;
            case kTypeDate:
                // Days 1 to 3, months 1 to 2, years 1999 to 2000: the parts often disagree, as in
                // 3.1.1999 against 1.1.2000, where the day is greater but the date is earlier.
                v.date = {static_cast<uint8_t>(1 + pick(3)), static_cast<uint8_t>(1 + pick(2)),
                          static_cast<int16_t>(1999 + pick(2))};
                break;
            default: {
                // Counted texts compare over the shorter length, which word sort's weightless
                // hyphen makes inconsistent; their index would not be ordered, so they get none.
                const int choices = type == kTypeCountedText ? 7 : 8;
                // None to three pieces, so one text in four is empty and none is longer than six
                // characters.
                const int pieces = pick(4);
                for (int i = 0; i < pieces; ++i) v.text += kPieces[pick(choices)];
                break;
            }
        }
        return v;
    }
};

// --- The model -------------------------------------------------------------------------------

int sign(int64_t d) {
    // Takes the difference in 64 bits: 0 - 4000000000 stays negative, where 32 bits would wrap.
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// ASCII letters are enough here, since kPieces holds no others.
char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// The caller must make sure that a has at + b.size() characters, as the loop checks only b's end.
// An empty b is equal at any place.
bool foldedEqual(const std::string& a, size_t at, const std::string& b) {
    for (size_t i = 0; i < b.size(); ++i) {
        if (fold(a[at + i]) != fold(b[i])) return false;
    }
    return true;
}
bool foldedContains(const std::string& v, const std::string& c) {
    // Written as a sum because the sizes are unsigned: v.size() - c.size() would wrap to a huge
    // number when c is the longer one. An empty c is found at once, even in an empty v.
    for (size_t p = 0; p + c.size() <= v.size(); ++p) {
        if (foldedEqual(v, p, c)) return true;
    }
    return false;
}

int compareDates(const DateValue& a, const DateValue& b) {
    if (a.year != b.year) return a.year < b.year ? -1 : 1;
    if (a.month != b.month) return a.month < b.month ? -1 : 1;
    return sign(a.day - b.day);
}

bool ordered(CriterionOperator op, int s) {
    switch (op) {
        case '<':
            return s < 0;
        case '=':
            return s == 0;
        case '>':
            return s > 0;
        case 'G':
            return s >= 0;
        case 'L':
            return s <= 0;
        case 'N':
            return s != 0;
        // 'C' and 'S' end here for numbers, reals and dates. Operators are drawn without regard to
        // the column's type, so such rows do occur, and the model expects them to match nothing.
        default:
            return false;
    }
}

// The record's value stands on the left and the criterion on the right, so '<' means that the
// record's value is the smaller. The texts' sort order is taken from the compare functions
// themselves; what is modelled is which comparison each type and operator uses.
bool modelCompare(FieldType type, const Value& v, CriterionOperator op, const Value& c) {
    switch (type) {
        case kTypeFloat:
        case kTypeDouble:
            return ordered(op, v.real < c.real ? -1 : v.real > c.real ? 1 : 0);
        case kTypeDate:
            return ordered(op, compareDates(v.date, c.date));
        case kTypeText:
            // 'C' looks for the exact bytes, case included, while 'S' below goes through the sort
            // order's own comparison, limited to the criterion's length.
            if (op == 'C') return v.text.find(c.text) != std::string::npos;
            if (op == 'S')
                return compareTextN(v.text.c_str(), c.text.c_str(),
                                    static_cast<int>(c.text.size())) == 0;
            return ordered(op, compareText(v.text.c_str(), c.text.c_str()));
        case kTypeTextNoCase:
            // An empty text without case contains nothing, not even an empty criterion, for which
            // foldedContains alone would say true. Counted texts below have no such exception.
            if (op == 'C') return !v.text.empty() && foldedContains(v.text, c.text);
            if (op == 'S') return v.text.size() >= c.text.size() && foldedEqual(v.text, 0, c.text);
            return ordered(op, compareTextNoCase(v.text.c_str(), c.text.c_str()));
        case kTypeCountedText: {
            if (op == 'C') return foldedContains(v.text, c.text);
            if (op == 'S') return v.text.size() >= c.text.size() && foldedEqual(v.text, 0, c.text);
            // The ordering operators compare the stored forms, so the model must build them for
            // both sides first.
            const Bytes a = storedCounted(v.text);
            const Bytes b = storedCounted(c.text);
            return ordered(op, compareCounted(a.data(), b.data()));
        }
        case kTypeShortBytes: {
            if (op == 'C') return v.text.find(c.text) != std::string::npos;
            if (op == 'S')
                return v.text.compare(0, c.text.size(), c.text) == 0 &&
                       v.text.size() >= c.text.size();
            if (op == '=') return v.text == c.text;
            if (op == 'N') return v.text != c.text;
            // The common part decides first and the length only on a tie: "b" sorts after "ab",
            // but "a" before "ab". With an empty side n is 0, memcmp gives 0 and the lengths
            // decide.
            const size_t n = std::min(v.text.size(), c.text.size());
            int s = std::memcmp(v.text.data(), c.text.data(), n);
            if (s == 0)
                s = sign(static_cast<int64_t>(v.text.size()) - static_cast<int64_t>(c.text.size()));
            return ordered(op, s);
        }
        default:
            return ordered(op, sign(v.number - c.number));
    }
}

// The connector joins this row to the one after it, not to the one before.
struct Rule {
    int16_t field;
    CriterionOperator op;
    Value value;
    CriterionConnector connector;
};

// Works from left to right without precedence: a '|' b '&' c is (a or b) and c, so true, true,
// false gives false. Starting from false joined by '|' lets the first row's result stand as it is.
bool modelMatches(const std::vector<FieldType>& types, const std::vector<Value>& record,
                  const std::vector<Rule>& rules) {
    bool result = false;
    CriterionConnector join = '|';
    for (const Rule& rule : rules) {
        const bool r = modelCompare(types[rule.field], record[rule.field], rule.op, rule.value);
        result = join == '&' ? (result && r) : (result || r);
        join = rule.connector;
    }
    return result;
}

// --- Criterion rows for the engine -----------------------------------------------------------

struct RowStorage {
    // Rows for text types hold addresses into these buffers, so the storage must outlive the run
    // that reads the rows.
    std::vector<Bytes> values;
};

// Numbers, reals and dates travel inside the row's slot; texts and byte strings are passed by
// address. The conversions must match those of setValue, or a criterion would differ from a field
// holding the same model value.
CriterionRow engineRow(FieldType type, const Rule& rule, RowStorage* storage) {
    CriterionRow row;
    row.fieldNumber = rule.field;
    row.op = rule.op;
    row.connector = rule.connector;
    const Value& v = rule.value;
    switch (type) {
        case kTypeByte:
            row.value.bytes[0] = static_cast<uint8_t>(v.number);
            break;
        case kTypeShort:
            row.value = slotShort(static_cast<int16_t>(v.number));
            break;
        case kTypeLong:
        case kTypeULong:
            // The way through uint32_t keeps the bit pattern for both types: 4000000000 goes in as
            // the bits of -294967296, and -3 comes out as -3 again.
            row.value = slotLong(static_cast<int32_t>(static_cast<uint32_t>(v.number)));
            break;
        case kTypeFloat:
            row.value = slotFloat(static_cast<float>(v.real));
            break;
        case kTypeDouble:
            row.value = slotDouble(v.real);
            break;
        case kTypeDate:
            row.value = slotDate(v.date.day, v.date.month, v.date.year);
            break;
        default: {
            Bytes bytes = type == kTypeCountedText ? storedCounted(v.text) : storedText(v.text);
            storage->values.push_back(std::move(bytes));
            row.referenceKind = kRefPointer;
            // The address is taken from the stored element, because the local has been moved from
            // by now. The length set next is that of the text itself, not of its stored form.
            row.value = addressSlot(storage->values.back().data());
            row.valueLength = static_cast<int32_t>(v.text.size());
            break;
        }
    }
    return row;
}

void setValue(TestDefinition& def, int field, FieldType type, const Value& v) {
    switch (type) {
        case kTypeByte:
            def.setByte(field, static_cast<uint8_t>(v.number));
            break;
        case kTypeShort:
            def.setShort(field, static_cast<int16_t>(v.number));
            break;
        case kTypeLong:
        case kTypeULong:
            def.setLong(field, static_cast<int32_t>(static_cast<uint32_t>(v.number)));
            break;
        case kTypeFloat:
            def.setFloat(field, static_cast<float>(v.real));
            break;
        case kTypeDouble:
            def.setDouble(field, v.real);
            break;
        case kTypeDate:
            def.setDate(field, v.date);
            break;
        case kTypeCountedText:
            def.setCounted(field, v.text);
            break;
        case kTypeShortBytes:
            def.setBytes(field, Bytes(v.text.begin(), v.text.end()));
            break;
        default:
            def.setText(field, v.text);
            break;
    }
}

// runSeed picks from these with a literal 8.
const CriterionOperator kOperators[] = {'<', '=', '>', 'G', 'L', 'N', 'C', 'S'};

std::string describe(const std::vector<Rule>& rules) {
    std::string s;
    for (const Rule& r : rules) {
        s += 'f';
        s += std::to_string(r.field) + " " + static_cast<char>(r.op) + " [" +
             std::to_string(r.value.number) + "/" + std::to_string(r.value.real) + "/'" +
             r.value.text + "'/" + std::to_string(r.value.date.day) + "." +
             std::to_string(r.value.date.month) + "." + std::to_string(r.value.date.year) + "] " +
             static_cast<char>(r.connector) + " ";
    }
    return s;
}

// Returns void because the ASSERT macros need it; the caller has to ask HasFatalFailure. One
// generator feeds the table, the records and the runs in turn, so an extra draw anywhere changes
// everything after it for every seed.
void runSeed(uint32_t seed) {
    Generator g{std::mt19937(seed)};
    // A table of 3 to 6 columns with 1 to 4 indexes of 1 to 3 segments each.
    std::vector<FieldType> types;
    const int columns = 3 + g.pick(4);
    for (int i = 0; i < columns; ++i)
        types.push_back(kColumnTypes[static_cast<size_t>(g.pick(11))]);
    std::vector<IndexSpec> indexes;
    const int indexCount = 1 + g.pick(4);
    for (int i = 0; i < indexCount; ++i) {
        IndexSpec index{static_cast<int16_t>(4 + i), {}};
        const int segments = 1 + g.pick(3);
        for (int j = 0; j < segments; ++j) {
            index.segments.push_back(
                {static_cast<int16_t>(g.pick(columns)),
                 static_cast<uint8_t>(g.pick(3) == 0 ? kDescending : kAscending)});
        }
        indexes.push_back(index);
    }
    std::string schema = "types";
    for (FieldType t : types) schema += " " + std::to_string(t);
    for (const IndexSpec& index : indexes) {
        schema += " | index " + std::to_string(index.indexNumber) + ":";
        for (const SegmentSpec& s : index.segments) {
            schema += " f" + std::to_string(s.field) + (s.order == kDescending ? " desc" : "");
        }
    }
    SCOPED_TRACE(schema);
    SelectionTable table(types, indexes);
    ASSERT_TRUE(table.ok()) << "seed " << seed;

    std::vector<std::vector<Value>> records;  // by record number
    // From 0 to 159 records; an empty table is among the cases.
    const int count = g.pick(160);
    for (int r = 0; r < count; ++r) {
        std::vector<Value> record;
        for (int f = 0; f < columns; ++f) {
            record.push_back(g.value(types[static_cast<size_t>(f)]));
            // Each field is set anew for each record, so no value of the previous one stays behind
            // in the shared definition.
            setValue(table.def(), f, types[static_cast<size_t>(f)], record.back());
        }
        const uint32_t number = table.add();
        // This number has to be ruled out before the resize below, where number + 1 would wrap to
        // 0.
        ASSERT_NE(number, 0xFFFFFFFFu) << "seed " << seed;
        if (records.size() <= number) records.resize(number + 1);
        records[number] = record;
    }

    for (int run = 0; run < 25; ++run) {
        std::vector<Rule> rules;
        const int rows = 1 + g.pick(4);
        const bool anyOr = g.pick(2) == 0;
        // Rows favour the leading segments of one index, in order, so that seeks over several
        // bound segments and early ends are common.
        const IndexSpec& favoured = indexes[static_cast<size_t>(g.pick(indexCount))];
        for (int i = 0; i < rows; ++i) {
            // Rows beyond the index's last segment stay on it: with two segments, rows 0, 1, 2, 3
            // favour segments 0, 1, 1, 1.
            const size_t segment = std::min(static_cast<size_t>(i), favoured.segments.size() - 1);
            const auto field = g.pick(3) != 0 ? favoured.segments[segment].field
                                              : static_cast<int16_t>(g.pick(columns));
            const CriterionOperator op = kOperators[g.pick(8)];
            // Half of the runs use '&' throughout; in the other half about one connector in three
            // is '|'.
            const CriterionConnector connector = anyOr && g.pick(3) == 0 ? '|' : '&';
            rules.push_back({field, op, g.value(types[static_cast<size_t>(field)]), connector});
        }
        // The spec carries the address of the rows and no count, so this connector is what marks
        // the last one.
        rules.back().connector = ';';

        RowStorage storage;
        // Reserved up front so that the vector never moves its elements while rows already hold
        // addresses of their buffers.
        storage.values.reserve(rules.size());
        std::vector<CriterionRow> rowsForEngine;
        for (const Rule& rule : rules) {
            rowsForEngine.push_back(
                engineRow(types[static_cast<size_t>(rule.field)], rule, &storage));
        }
        CriteriaSpec spec;
        spec.rows = rowsForEngine.data();
        SelectionSet set;
        ASSERT_EQ(initSelection(&set, kSelectRecords, table.def().get()), kOk);
        const StatusCode status = runSelection(table.file(), table.def().get(), kSelectRecords,
                                               &spec, &set, 0, 0, 1, nullptr, table.context());
        ASSERT_EQ(status, kOk) << "seed " << seed << " run " << run << ": " << describe(rules);
        std::vector<uint32_t> selected;
        for (int32_t i = 0; i < getSelectionStoredCount(&set); ++i) {
            uint32_t number = 0;
            ASSERT_EQ(getSelectedRecordNumber(&set, &number, i), kOk);
            selected.push_back(number);
        }
        // Both are read from the set's context and so must be copied before the set is freed.
        const int16_t walked = set.context->walkedIndex;
        const StepDirection direction = set.context->direction;
        EXPECT_EQ(getSelectionCount(&set), static_cast<int32_t>(selected.size()));
        freeSelection(&set);

        std::vector<uint32_t> expected;
        // The engine is free to choose its index and direction; the scan follows that choice, so
        // only the order within it is checked.
        for (uint32_t number : table.walk(walked, direction)) {
            if (modelMatches(types, records[number], rules)) expected.push_back(number);
        }
        // Comparing the whole vectors also catches a record listed twice or out of order.
        ASSERT_EQ(selected, expected) << "seed " << seed << " run " << run << " index " << walked
                                      << " direction " << direction << ": " << describe(rules);
    }
}

TEST(SelectionDifferential, EngineAgreesWithAFullScanOnRandomTables) {
    MessageBoxRecorder boxes;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        runSeed(seed);
        // Sixty seeds of 25 runs each; the first fatal failure ends the test, since ASSERT leaves
        // only runSeed.
        if (HasFatalFailure()) return;
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
