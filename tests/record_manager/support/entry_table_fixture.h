// The fixture of the entry tables' tests: trees of every shape an index takes, built beside
// models of their entries, and the comparison of every node's table with the walk. Each test
// program includes it once; its names stay in that program's unnamed namespace.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "btree_fixture.h"
#include "btree_support.h"
#include "byte_order.h"
#include "cache_comparison.h"
#include "engine_context_layout.h"
#include "node_cache.h"
#include "record_file.h"

namespace quor_test {
namespace {

using namespace tundril;

// The one index that treeNodes and compareAtEveryNode look at; a test must build its tree under
// this number.
constexpr int16_t kIndex = 9;

// The two kinds with few values make many entries share a key, so that the record number has to
// decide their order.
enum class KeyKind { kInt, kFewInts, kDescending, kText, kFewTexts, kNone };

// One tree to build. The seed starts the generator in Trees, and the number of entries also sets
// the range of random record numbers to search for.
struct Shape {
    const char* name;
    KeyKind kind;
    bool counted;
    DuplicateType duplicates;
    int32_t entries;
    int32_t maxData;  // data bytes per entry up to this; long ones are cut across leaves
    uint32_t seed;
};

struct Entry {
    TestKey key;
    uint32_t record;
};

// Draws keys and search entries from a single seeded generator. Each draw shifts all that follow,
// so adding or reordering a call to pick changes every later key and search of that shape.
class Trees {
public:
    Trees(const Shape& shape) : shape_(shape), random_(shape.seed) {}

    TestKey randomKey() {
        switch (shape_.kind) {
            case KeyKind::kInt:
                return TestKey::integer(pick(-100000, 100000));
            case KeyKind::kFewInts:
                // Both ends are included, so there are eight different keys.
                return TestKey::integer(pick(0, 7));
            case KeyKind::kDescending:
                return TestKey::descending(pick(-5000, 5000));
            case KeyKind::kText:
                return TestKey::word(word(pick(1, 200)));
            case KeyKind::kFewTexts: {
                // Words that are prefixes of one another, and "ab" beside "AB", which differ only
                // in case while the text segments are typed as ignoring case.
                static const char* const kWords[] = {"a", "ab", "AB", "abc", "b", "zz"};
                return TestKey::word(kWords[pick(0, 5)]);
            }
            case KeyKind::kNone:
                return TestKey::none();
        }
        return TestKey::none();
    }

    // Keys of the tree, near them and off their ends, and the search entries the moves build.
    Bytes randomSearch(const std::vector<Entry>& entries) {
        Bytes search(kMaxEntryBytes);
        // Chooses the kind of search: 0 to 2 are the special entries below, 3 and 4 a fresh random
        // key, 5 and 6 a key of the tree with an unrelated record number, 7 to 9 an entry's own
        // key and record, where 9 also changes the case of a text key.
        const int how = pick(0, 9);
        uint32_t record = 0;
        switch (pick(0, 4)) {
            case 0:
                record = 0;
                break;
            case 1:
                // The highest unsigned number, and further down the highest signed one: a
                // comparison that took record numbers as signed would put this one below zero.
                record = 0xFFFFFFFFu;
                break;
            case 2:
                record = 0x7FFFFFFFu;
                break;
            default:
                // Taken for two draws in five. With 100 entries the range is 1 to 302.
                record = static_cast<uint32_t>(pick(1, 3 * shape_.entries + 2));
        }
        if (how == 0) {
            // A packed key of 4 bytes, counting its two length bytes, whose only content is the
            // high sentinel.
            static constexpr uint8_t kHighKey[] = {0, 4, kTypeHighSentinel, kTypeEnd};
            buildSearchEntry(search.data(), kHighKey, record);
        } else if (how == 1) {
            buildSearchEntry(search.data(), nullptr, record);
        } else if (how == 2) {
            fillBytes(search.data(), 0, 8);  // an absent entry sorts before every entry
        } else {
            TestKey key = randomKey();
            // The model may still be empty, and pick(0, -1) would break the distribution's
            // requirement that low is not above high.
            if (how >= 5 && !entries.empty()) {
                const Entry& e = entries[static_cast<size_t>(pick(0, int32_t(entries.size()) - 1))];
                key = e.key;
                if (how >= 7) record = e.record;
                if (how == 9 && key.shape == TestKey::Shape::kText && !key.text.empty()) {
                    // In ASCII this bit is the only difference between the cases of a letter: 'a'
                    // is 0x61 and 'A' is 0x41.
                    key.text[0] = static_cast<char>(key.text[0] ^ 0x20);  // the other case
                }
            }
            const Bytes packed = key.packed();
            buildSearchEntry(search.data(), packed.empty() ? nullptr : packed.data(), record);
        }
        return search;
    }

    // Both bounds can be drawn, and low must not exceed high.
    int32_t pick(int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random_);
    }

private:
    // Uses three letters only, about a quarter of them capitals, so words often share prefixes or
    // differ by case alone and comparisons have to read past the first byte.
    std::string word(int32_t length) {
        std::string s;
        for (int32_t i = 0; i < length; ++i)
            s += static_cast<char>(pick(0, 3) == 0 ? 'A' + pick(0, 2) : 'a' + pick(0, 2));
        return s;
    }

    Shape shape_;
    std::mt19937 random_;
};

// Every node of the index, the root first.
inline std::vector<int32_t> treeNodes(BtreeFixture& t) {
    std::vector<int32_t> nodes;
    const int32_t root = t.root(kIndex);
    if (root == kNoNode) return nodes;
    nodes.push_back(root);
    // The vector serves as its own queue, which gives the nodes level by level. The loop goes by
    // index because push_back may move the elements and would invalidate iterators.
    for (size_t i = 0; i < nodes.size(); ++i) {
        Node node{};
        EXPECT_EQ(readTreeNode(t.file(), kIndex, nodes[i], &node, t.context()), kOk);
        if (node.header.level == 0) continue;
        // A branch has one child more than it has entries: this one before the first entry, then
        // one named in each entry. A branch of 3 entries adds 4 nodes.
        nodes.push_back(node.header.firstChild);
        NodeBytes bytes(&node);
        const uint8_t* e = bytes.data();
        for (int32_t k = 0; k < node.header.entryCount; ++k) {
            nodes.push_back(static_cast<int32_t>(entryChild(e)));
            // Entries vary in length, so the next one is found only by stepping over this one.
            e += entryLength(e);
        }
    }
    return nodes;
}

// Reads the node as a descent does and asks both ways, for many search entries.
inline void compareAtEveryNode(BtreeFixture& t, Trees& trees, const std::vector<Entry>& entries) {
    const uint8_t attributes = getIndexAttributes(t.file(), kIndex);
    EngineContext* context = t.context();
    for (const int32_t number : treeNodes(t)) {
        SCOPED_TRACE("node " + std::to_string(number));
        Node node{};
        ASSERT_EQ(readTreeNode(t.file(), kIndex, number, &node, context), kOk);
        {
            // Else the comparison below would only hold the walk against itself.
            ASSERT_NE(nodeEntryTable(&node, &context->nodeCache), nullptr);
            NodeBytes bytes(&node);
            // Includes the slot after the last entry, whose offset is the end of the entries.
            for (int32_t slot = 0; slot <= node.header.entryCount; ++slot) {
                ASSERT_EQ(nodeEntryOffset(&node, bytes.data(), slot, context),
                          entryOffset(bytes.data(), slot))
                    << slot;
            }
        }
        for (int32_t n = 0; n < 60; ++n) {
            const Bytes search = trees.randomSearch(entries);
            if (node.header.level > 0) {
                // Both calls start from the same nonzero value, so a position that is overwritten
                // by one and added to by the other shows up as a difference.
                int32_t logical = 5;
                int32_t walkLogical = 5;
                StatusCode error = 1;
                StatusCode walkError = 1;
                const int32_t child =
                    chooseChild(&node, search.data(), &logical, &error, attributes, context);
                const int32_t walkChild = chooseChildLinear(&node, search.data(), &walkLogical,
                                                            &walkError, attributes, context);
                ASSERT_EQ(child, walkChild) << n;
                ASSERT_EQ(logical, walkLogical) << n;
                ASSERT_EQ(error, walkError) << n;
            } else {
                // Starting values that a real slot or offset cannot have: if only one of the two
                // calls leaves an output unset, the comparison fails instead of passing by chance.
                int16_t slot = -7;
                int16_t walkSlot = -7;
                int32_t offset = -7;
                int32_t walkOffset = -7;
                int32_t logical = 3;
                int32_t walkLogical = 3;
                uint16_t tie = 9;
                uint16_t walkTie = 9;
                const StatusCode status =
                    scanLeaf(&node, search.data(), &slot, &offset, &logical, &tie, context);
                const StatusCode walkStatus = scanLeafLinear(
                    &node, search.data(), &walkSlot, &walkOffset, &walkLogical, &walkTie, context);
                // Compared even when the status is a failure, so both ways must leave the same
                // outputs in that case too.
                ASSERT_EQ(status, walkStatus) << n;
                ASSERT_EQ(slot, walkSlot) << n;
                ASSERT_EQ(offset, walkOffset) << n;
                ASSERT_EQ(logical, walkLogical) << n;
                ASSERT_EQ(tie, walkTie) << n;
            }
        }
    }
}

inline bool hasTable(const Node& node, EngineContext* context) {
    return nodeEntryTable(&node, &context->nodeCache) != nullptr;
}

// A table is offered only for the image it was filled from, while the slot's check mark holds.

inline void PrintTo(const Shape& shape, std::ostream* out) {
    *out << shape.name << ", seed " << shape.seed;
}

// Keeps letters and digits only, because gtest rejects spaces and punctuation in parameter names:
// "few ints, counted" becomes "fewintscounted". Names must also be unique, so two shapes may not
// differ in punctuation alone.
inline std::string shapeName(const ::testing::TestParamInfo<Shape>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) {
        // isalnum is undefined for negative values, which a plain char can have.
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    }
    return name;
}

}  // namespace
}  // namespace quor_test
