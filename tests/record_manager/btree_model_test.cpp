// The B-tree against a sorted model in memory: random inserts, replacements and deletes with
// duplicate and unique keys of several types and data long enough for pieces and extents;
// after every batch the searches, the four moves, logical positions and short-buffer reads are
// compared with the model and the invariant checker runs; the file is reopened in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <sstream>

#include "btree_fixture.h"

namespace quor_test {
namespace {

using namespace tundril;

constexpr int16_t kIndex = 12;

// Signed order, except that 0xFFFFFFFF comes before everything else: 0xFFFFFFFF, 0x80000000, ...,
// 0xFFFFFFFE, 0, 1, ..., 0x7FFFFFFF. Plain signed order would put it, as -1, after the other
// negative numbers. Equality is tested first, so that the value is not less than itself and the
// order stays strict, as std::lower_bound needs.
bool recordLess(uint32_t a, uint32_t b) {
    if (a == b) return false;
    if (a == 0xFFFFFFFFu) return true;
    if (b == 0xFFFFFFFFu) return false;
    return static_cast<int32_t>(a) < static_cast<int32_t>(b);
}

struct ModelEntry {
    TestKey key;
    uint32_t record = 0;
    Bytes data;
};

// The key decides and the record number only breaks ties. Model keeps its vector in this order,
// and the tree is expected to deliver its entries in the same one.
bool entryLess(const ModelEntry& a, const TestKey& key, uint32_t record) {
    const int c = compareTestKeys(a.key, key);
    return c != 0 ? c < 0 : recordLess(a.record, record);
}

struct Config {
    const char* name;
    TestKey::Shape shape;
    bool unique;
    bool counted;
    // Out of 100 rolls in randomLength, this many give long data: with 15, rolls 0 to 14 do and
    // the rest give 0 to 40 bytes.
    int longDataPercent;
    int32_t slots;
    // Keys are made from the numbers 0 to keyDomain - 1, so a small domain makes equal keys and
    // hits on existing entries frequent.
    int keyDomain;
    // Texts padded to this many characters, so that entries of long data fill most of a node
    // and splits of three parts become common.
    int keyPadding = 0;
    // Leaves and internal nodes written at once instead of left dirty in the cache.
    bool writeThrough = false;
};

std::string describe(const Config& c, uint32_t seed) {
    std::ostringstream out;
    out << c.name << " seed " << seed;
    return out.str();
}

// A vector held sorted by entryLess, with at most one entry for a key and record number. Callers
// get references and iterators into it, which put and remove can invalidate; whoever needs an
// entry past such a change has to copy it first.
class Model {
public:
    explicit Model(const Config& config) : config_(config) {}

    std::vector<ModelEntry>& entries() { return entries_; }

    // First entry at or after the key and record number, or end. The 0 passed as the searched
    // value is a dummy: the comparison ignores it and uses the captured key and record, so no
    // ModelEntry has to be built for a lookup.
    std::vector<ModelEntry>::iterator lowerBound(const TestKey& key, uint32_t record) {
        return std::lower_bound(entries_.begin(), entries_.end(), 0, [&](const ModelEntry& e, int) {
            return entryLess(e, key, record);
        });
    }
    ModelEntry* find(const TestKey& key, uint32_t record) {
        auto it = lowerBound(key, record);
        if (it == entries_.end() || compareTestKeys(it->key, key) != 0 || it->record != record) {
            return nullptr;
        }
        return &*it;
    }
    // 0xFFFFFFFF is the lowest record number, so the lower bound lands on the key's first entry,
    // if it has one, whatever that entry's record number is.
    bool hasKey(const TestKey& key) {
        auto it = lowerBound(key, 0xFFFFFFFFu);
        return it != entries_.end() && compareTestKeys(it->key, key) == 0;
    }
    // Overwrites the data of an entry already there, otherwise inserts at the lower bound, which
    // keeps the vector sorted without another sort.
    void put(const TestKey& key, uint32_t record, const Bytes& data) {
        auto it = lowerBound(key, record);
        if (it != entries_.end() && compareTestKeys(it->key, key) == 0 && it->record == record) {
            it->data = data;
        } else {
            entries_.insert(it, ModelEntry{key, record, data});
        }
    }
    // The entry must be present: the lower bound of an absent one is its successor or end, and
    // that is what would be erased.
    void remove(const TestKey& key, uint32_t record) {
        auto it = lowerBound(key, record);
        entries_.erase(it);
    }

private:
    Config config_;
    std::vector<ModelEntry> entries_;
};

// Applies each operation to the tree and to the model and compares the answers at once; verify
// then compares the whole contents. All random choices, those of verify included, come from one
// generator, so a seed fixes the run, and an added or removed draw changes everything after it.
// The operations return void because gtest's ASSERT macros need that, so callers look for failures
// themselves.
class ModelRun {
public:
    ModelRun(const Config& config, uint32_t seed)
        : config_(config), random_(seed), model_(config), t_(config.slots, "model") {
        t_.setCounted(kIndex, config.counted);
        applyOptions();
    }

    // The open sets the options to their defaults; these runs want others.
    void applyOptions() {
        t_.file()->options.option[kOptWriteLeavesAtOnce] = config_.writeThrough;
        t_.file()->options.option[kOptWriteInternalAtOnce] = config_.writeThrough;
    }

    TestKey randomKey() {
        std::uniform_int_distribution<int> pick(0, config_.keyDomain - 1);
        const int v = pick(random_);
        // Writes a number as letters, lowest digit first: 123 becomes "dcb", and 0 becomes "a"
        // because the loop body runs at least once. Different numbers give different texts, but
        // their alphabetical order is not the numeric one.
        auto word = [&](int n) {
            std::string s;
            const char* letters = "abcdefghij";
            do {
                s.push_back(letters[n % 10]);
                n /= 10;
            } while (n > 0);
            return s;
        };
        switch (config_.shape) {
            case TestKey::Shape::kNone:
                return TestKey::none();
            case TestKey::Shape::kInt:
                // Centred on zero so that negative keys occur: a domain of 300 gives -150 to 149.
                return TestKey::integer(v - config_.keyDomain / 2);
            case TestKey::Shape::kDescendingInt:
                return TestKey::descending(v);
            case TestKey::Shape::kText: {
                std::string text = word(v);
                // The padding must be at least as long as the word, or the unsigned subtraction
                // wraps. 'q' is not among the word's letters, so padded texts of different numbers
                // stay different.
                if (config_.keyPadding > 0)
                    text.append(static_cast<size_t>(config_.keyPadding) - text.size(), 'q');
                return TestKey::word(text);
            }
            case TestKey::Shape::kIntText:
                // Only seven first parts, so many keys are decided by the text: 100 gives 2 and
                // word(14), which is "eb".
                return TestKey::pair(v % 7, word(v / 7));
            case TestKey::Shape::kDouble:
                // Eighths are exact in binary, so no rounding blurs equality; a domain of 120 runs
                // from -6.25 to 8.625.
                return TestKey::floating((v - 50) / 8.0);
        }
        return TestKey::none();
    }

    // About one in twenty lies in 0x80000000 to 0x80000063, the others in 1 to 40000. 0xFFFFFFFF
    // is never drawn, so no stored entry carries the value that hasKey and some probes use as the
    // lowest.
    uint32_t randomRecord() {
        std::uniform_int_distribution<int> pick(0, 99);
        // Some record numbers are negative when compared signed.
        if (pick(random_) < 5) return 0x80000000u + static_cast<uint32_t>(pick(random_));
        return static_cast<uint32_t>(std::uniform_int_distribution<int>(1, 40000)(random_));
    }

    int32_t randomLength() {
        std::uniform_int_distribution<int> pick(0, 99);
        if (pick(random_) >= config_.longDataPercent) {
            return pick(random_) < 50 ? 0 : std::uniform_int_distribution<int>(1, 40)(random_);
        }
        // Mostly lengths at or beside multiples of 998: 1996 is twice that and 2994 three times.
        // The modulus used for the pick has to match the number of elements.
        static constexpr int32_t kEdges[] = {255, 256, 997, 998, 999, 1996, 1997, 2994, 2022 + 998};
        if (config_.keyPadding > 0) {
            // The in-node part close to its 997 bytes with an overflow chain behind it.
            static constexpr int32_t kLong[] = {997, 1995, 2993, 998 * 3 + 990, 600, 40};
            return kLong[pick(random_) % 6];
        }
        // Eight nearly equal shares, two of them for 850 to 1000 bytes, so lengths around 998 come
        // up most often. In case 6 a second roll gives 102799 bytes one time in ten and 25000
        // otherwise.
        switch (pick(random_) % 8) {
            case 0:
                return kEdges[pick(random_) % 9];
            case 1:
                return std::uniform_int_distribution<int>(200, 300)(random_);
            case 2:
            case 3:
                return std::uniform_int_distribution<int>(850, 1000)(random_);
            case 4:
                return std::uniform_int_distribution<int>(1000, 4000)(random_);
            case 5:
                return std::uniform_int_distribution<int>(5000, 12000)(random_);
            case 6:
                return pick(random_) < 10 ? 103 * 998 + 5 : 25000;
            default:
                return std::uniform_int_distribution<int>(400, 700)(random_);
        }
    }

    void insertOne() {
        const TestKey key = randomKey();
        const uint32_t record = randomRecord();
        // The operation number goes into the pattern, so a record number used again normally
        // brings other bytes and data left from an earlier entry would show.
        const Bytes data = patternData(record ^ static_cast<uint32_t>(ops_), randomLength());
        // Worked out before the tree is touched. A unique index refuses any entry with the same
        // key; the other kind refuses only the same key with the same record number.
        const StatusCode expected =
            (config_.unique ? model_.hasKey(key) : model_.find(key, record) != nullptr)
                ? kDuplicateKey
                : kOk;
        last_ = "insert " + key.describe() + " " + std::to_string(record) + " len " +
                std::to_string(data.size());
        const StatusCode got = t_.insert(kIndex, key, record, data, config_.unique ? 'U' : 'D');
        ASSERT_EQ(got, expected) << "insert " << key.describe() << " record " << record;
        if (got == kOk) {
            model_.put(key, record, data);
            // The cursor stands on the new entry: a next move gives its successor.
            const std::optional<ModelEntry> next = successorOf(key, record);
            // Relies on the cursor the insert has just left, so no other call on the tree may come
            // between. Where the new entry is the last, the null pointer stands for an expected
            // kNotFound.
            expectStepMatches(kStepNext, next ? &*next : nullptr, "next after insert");
        }
    }

    void replaceOne() {
        auto& entries = model_.entries();
        TestKey key = randomKey();
        uint32_t record = randomRecord();
        // About half the time an existing entry is aimed at, so that both overwriting and adding
        // through replace get exercised.
        if (!entries.empty() && random_() % 2) {
            const ModelEntry& e = entries[random_() % entries.size()];
            key = e.key;
            record = e.record;
        }
        // In a unique index a key held under another record number is left out: put would add a
        // second entry with that key to the model.
        if (config_.unique && model_.hasKey(key) && !model_.find(key, record)) return;
        const Bytes data = patternData(record + 7 * static_cast<uint32_t>(ops_), randomLength());
        last_ = "replace " + key.describe() + " " + std::to_string(record) + " len " +
                std::to_string(data.size());
        ASSERT_EQ(t_.replace(kIndex, key, record, data), kOk) << "replace " << key.describe();
        model_.put(key, record, data);
    }

    void deleteOne() {
        auto& entries = model_.entries();
        // With entries present, three of four calls delete one of them; the rest, and every call
        // on an empty model, try a random key that may be absent.
        if (!entries.empty() && random_() % 4 != 0) {
            // A copy, because remove below erases the element it was taken from while the key is
            // still in use.
            const ModelEntry e = entries[random_() % entries.size()];
            const bool byCursor = random_() % 3 == 0;
            last_ = "delete " + e.key.describe() + " " + std::to_string(e.record);
            if (byCursor) {
                // eraseCurrent takes no key, so this search has to put the cursor on the entry
                // first.
                ASSERT_EQ(t_.search(kIndex, e.key, e.record).result, kOk);
                ASSERT_EQ(t_.eraseCurrent(kIndex), kOk) << "delete current " << e.key.describe();
            } else {
                ASSERT_EQ(t_.erase(kIndex, e.key, e.record), kOk) << "delete " << e.key.describe();
            }
            const std::optional<ModelEntry> next = successorOf(e.key, e.record);
            model_.remove(e.key, e.record);
            // The cursor keeps the deleted entry's key: a next move gives what followed it.
            expectStepMatches(kStepNext, next ? &*next : nullptr, "next after delete");
            return;
        }
        const TestKey key = randomKey();
        const uint32_t record = randomRecord();
        // The random pair happens to exist, and what follows expects only absent ones.
        if (model_.find(key, record)) return;
        // As a search answers: the first entry at or after the key and record number.
        auto it = model_.lowerBound(key, record);
        // With entries (5,1), (5,9) and (8,2): deleting (5,4) lands on (5,9) and expects
        // kFoundOtherRecord; (5,20) lands on (8,2) and expects kPositionedOnGreater although key 5
        // exists; (9,1) runs off the end and expects kNotFound. The model stays as it is.
        StatusCode expected = kNotFound;
        if (it != model_.entries().end()) {
            expected =
                compareTestKeys(it->key, key) == 0 ? kFoundOtherRecord : kPositionedOnGreater;
        }
        ASSERT_EQ(t_.erase(kIndex, key, record), expected) << "delete absent " << key.describe();
    }

    // A copy, since the model may change before it is compared.
    std::optional<ModelEntry> successorOf(const TestKey& key, uint32_t record) {
        auto it = model_.lowerBound(key, record);
        // Step over the entry itself if it is present. If it is absent, the lower bound is already
        // the successor.
        if (it != model_.entries().end() && compareTestKeys(it->key, key) == 0 &&
            it->record == record) {
            ++it;
        }
        if (it == model_.entries().end()) return std::nullopt;
        return *it;
    }

    // A null expected entry means the tree should have run off its end. Both success codes pass,
    // since moves and searches share this check; callers that need one particular code test it
    // themselves.
    void expectEntry(const Found& found, const ModelEntry* expected, const std::string& what) {
        if (!expected) {
            EXPECT_EQ(found.result, kNotFound) << what;
            return;
        }
        EXPECT_TRUE(found.result == kOk || found.result == kPositionedOnGreater)
            << what << " answers " << found.result;
        EXPECT_EQ(found.record, expected->record) << what;
        EXPECT_EQ(found.key, expected->key.packed()) << what;
        EXPECT_EQ(found.data, expected->data) << what << " record " << expected->record;
        EXPECT_EQ(found.fullLength, static_cast<int32_t>(expected->data.size())) << what;
    }

    void expectStepMatches(StepDirection direction, const ModelEntry* expected,
                           const std::string& what) {
        // The step moves the tree's cursor, so this comparison changes state and a second call
        // would check the entry after.
        expectEntry(t_.step(kIndex, direction), expected, what);
    }

    void verify() {
        SCOPED_TRACE("after " + std::to_string(ops_) + " operations");
        // Comes first and ends the verification on failure, so that the walks below start only on
        // a tree that passed the checker.
        ASSERT_EQ(t_.check(), "");
        const auto& entries = model_.entries();
        // Forward and backward over the whole index.
        for (size_t i = 0; i <= entries.size(); ++i) {
            // The loop makes one step more than there are entries, and the last must answer
            // kNotFound. With three entries: first, next, next, next. With none, the first step is
            // already the one past the end.
            const Found found = t_.step(kIndex, i == 0 ? kStepFirst : kStepNext);
            expectEntry(found, i < entries.size() ? &entries[i] : nullptr,
                        "forward " + std::to_string(i));
            // Stop at the first mismatch; once the walk is out of step, the later entries would
            // mostly fail too.
            if (::testing::Test::HasFailure()) return;
        }
        for (size_t i = 0; i <= entries.size(); ++i) {
            const Found found = t_.step(kIndex, i == 0 ? kStepLast : kStepPrevious);
            expectEntry(found, i < entries.size() ? &entries[entries.size() - 1 - i] : nullptr,
                        "backward " + std::to_string(i));
            if (::testing::Test::HasFailure()) return;
        }
        // Exact searches, and short-buffer reads of long data.
        for (size_t i = 0; i < entries.size(); i += 1 + entries.size() / 60) {
            // The stride of 1 + size / 60 caps this at 60 searches: 50 entries are all searched,
            // while 600 are taken in steps of 11, giving 55.
            const ModelEntry& e = entries[i];
            const Found found = t_.search(kIndex, e.key, e.record);
            EXPECT_EQ(found.tie, 0);
            expectEntry(found, &e, "search");
            if (!e.data.empty()) {
                // The remainder is always below the size, so the read is truly short, and it can
                // be 0. Empty data is excluded above because the modulus would be zero.
                const auto capacity = static_cast<int32_t>(random_() % e.data.size());
                const Found part = t_.search(kIndex, e.key, e.record, capacity);
                EXPECT_EQ(part.result, kOk);
                EXPECT_EQ(part.fullLength, static_cast<int32_t>(e.data.size()));
                EXPECT_EQ(part.data, Bytes(e.data.begin(), e.data.begin() + capacity))
                    << "short read of " << capacity << " from " << e.data.size();
            }
        }
        // Searches for random keys and record numbers land on the first entry at or after.
        for (int probe = 0; probe < 40; ++probe) {
            const TestKey key = randomKey();
            // Every fourth probe asks with the lowest record number, which should land on the
            // first entry of the key.
            const uint32_t record = probe % 4 == 0 ? 0xFFFFFFFFu : randomRecord();
            auto it = model_.lowerBound(key, record);
            const Found found = t_.search(kIndex, key, record);
            if (it == model_.entries().end()) {
                EXPECT_EQ(found.result, kNotFound) << "probe " << key.describe();
                continue;
            }
            const bool sameKey = compareTestKeys(it->key, key) == 0;
            // Unlike erase, a search answers kOk for an equal key even when the record number
            // differs; the tie below tells the two apart, 0 for the exact entry and 2 for a later
            // one of the same key.
            EXPECT_EQ(found.result, sameKey ? kOk : kPositionedOnGreater)
                << "probe " << key.describe();
            if (sameKey) {
                EXPECT_EQ(found.tie, it->record == record ? 0 : 2);
            }
            expectEntry(found, &*it, "probe " + key.describe());
        }
        if (config_.counted) {
            // Logical positions count from 1, so 0 and size + 1 are the nearest ones outside, also
            // on an empty index.
            EXPECT_EQ(t_.logical(kIndex, 0).result, kNotFound);
            EXPECT_EQ(t_.logical(kIndex, static_cast<int32_t>(entries.size()) + 1).result,
                      kNotFound);
            for (size_t i = 0; i < entries.size(); ++i) {
                expectEntry(t_.logical(kIndex, static_cast<int32_t>(i) + 1), &entries[i],
                            "logical " + std::to_string(i + 1));
                if (::testing::Test::HasFailure()) return;
            }
        }
    }

    void run(int operations, int batch) {
        for (ops_ = 1; ops_ <= operations; ++ops_) {
            const auto roll = random_() % 100;
            // 55% inserts, 15% replacements and 30% deletes, so the index tends to grow while
            // deletes keep mixing in.
            if (roll < 55) {
                insertOne();
            } else if (roll < 70) {
                replaceOne();
            } else {
                deleteOne();
            }
            if (::testing::Test::HasFatalFailure() || ::testing::Test::HasFailure()) return;
            if (ops_ % batch == 0) {
                verify();
                if (::testing::Test::HasFailure()) return;
                // Every third batch ends with a reopen: with 1500 operations in batches of 150,
                // after 450, 900 and 1350. The work then goes on with the reopened file.
                if ((ops_ / batch) % 3 == 0) {
                    t_.reopen();
                    applyOptions();
                }
            }
        }
        // Covers operations after the last full batch, when the count is not a multiple of it.
        verify();
    }

    // Keys in order (or reverse order) with random data, then the same checks.
    void fill(bool ascending, int count, int batch) {
        for (ops_ = 1; ops_ <= count; ++ops_) {
            // Ascending runs from 1 to count, descending from count - 1 down to 0. No key repeats,
            // so the unique inserts below must all succeed.
            const int32_t k = ascending ? ops_ : count - ops_;
            const TestKey key = config_.shape == TestKey::Shape::kInt ? TestKey::integer(k)
                                                                      : TestKey::descending(k);
            const auto record = static_cast<uint32_t>(ops_);
            const Bytes data = patternData(record, randomLength());
            ASSERT_EQ(t_.insert(kIndex, key, record, data, 'U'), kOk) << k;
            model_.put(key, record, data);
            if (ops_ % batch == 0) {
                verify();
                if (::testing::Test::HasFailure()) return;
            }
        }
        // The last comparison runs on the reopened file, so entries that never reached it would be
        // missed here.
        t_.reopen();
        applyOptions();
        verify();
    }

private:
    Config config_;
    // Declared before model_ and t_, and seeded once per run.
    std::mt19937 random_;
    Model model_;
    BtreeFixture t_;
    // Counts operations from 1 in run and fill; it also goes into the data patterns and tells
    // verify's trace how far the run got.
    int ops_ = 0;
    std::string last_;
};

class BtreeModel : public ::testing::TestWithParam<Config> {};

TEST_P(BtreeModel, AgreesWithASortedModel) {
    // Seed 129 once led a keyless index to a split that the plan with cuts could not make.
    for (uint32_t seed : {1u, 20260101u, 129u}) {
        SCOPED_TRACE(describe(GetParam(), seed));
        ModelRun run(GetParam(), seed);
        // Both forms verify after each of ten batches; seed 129 only makes the batches twice as
        // long.
        run.run(seed == 129u ? 3000 : 1500, seed == 129u ? 300 : 150);
        // A failed ASSERT inside run leaves only the function it is in, so without this test the
        // next seed would still start.
        if (HasFailure()) return;
    }
}

TEST(BtreeModelFill, AscendingAndDescendingFills) {
    for (bool ascending : {true, false}) {
        for (TestKey::Shape shape : {TestKey::Shape::kInt, TestKey::Shape::kDescendingInt}) {
            // A key domain of 1 matters only to verify, whose random probes then all ask for key
            // 0. An ascending fill never stores that key, while a descending one stores it last.
            const Config config{"Fill", shape, true, true, 35, 8, 1};
            SCOPED_TRACE(std::string(ascending ? "ascending " : "descending ") +
                         (shape == TestKey::Shape::kInt ? "int" : "descending int"));
            ModelRun run(config, 77);
            run.fill(ascending, 1200, 400);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// name, key shape, unique, counted, % long data, cache slots, key domain, text padding,
// write-through
INSTANTIATE_TEST_SUITE_P(
    Shapes, BtreeModel,
    ::testing::Values(
        Config{"IntDuplicates", TestKey::Shape::kInt, false, true, 15, 50, 300},
        Config{"IntUniqueSmallCache", TestKey::Shape::kInt, true, true, 10, 6, 2000},
        Config{"TextDuplicatesLongData", TestKey::Shape::kText, false, false, 60, 50, 500},
        Config{"PairCounted", TestKey::Shape::kIntText, false, true, 30, 12, 400},
        Config{"DescendingUnique", TestKey::Shape::kDescendingInt, true, false, 25, 50, 3000},
        Config{"DoubleCountedLongData", TestKey::Shape::kDouble, false, true, 50, 50, 120},
        Config{"NoKeyDataIndex", TestKey::Shape::kNone, false, false, 70, 8, 1},
        Config{"LongKeysThreeWaySplits", TestKey::Shape::kText, false, true, 90, 50, 800, 240},
        Config{"PairTwoSlotCache", TestKey::Shape::kIntText, true, true, 40, 2, 900},
        Config{"TextOneSlotCache", TestKey::Shape::kText, false, false, 50, 1, 300},
        Config{"IntWriteThrough", TestKey::Shape::kInt, false, true, 30, 4, 500, 0, true}),
    [](const ::testing::TestParamInfo<Config>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quor_test
