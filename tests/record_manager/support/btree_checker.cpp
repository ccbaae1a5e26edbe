#include "btree_checker.h"

#include <set>
#include <sstream>

#include "btree.h"
#include "byte_order.h"
#include "free_lists.h"
#include "key_entry.h"
#include "node_cache.h"

namespace quor_test {

using namespace tundril;

namespace {

using Bytes = std::vector<uint8_t>;

struct NodeCopy {
    NodeHeader header{};
    Bytes data;
};

// The entries of a node as (offset, length) pairs.
std::vector<std::pair<int32_t, int32_t>> entriesOf(const NodeCopy& node) {
    std::vector<std::pair<int32_t, int32_t>> entries;
    for (int32_t offset = 0; offset < static_cast<int32_t>(node.data.size());) {
        const int32_t length = entryLength(node.data.data() + offset);
        if (length <= 0) break;
        entries.emplace_back(offset, length);
        offset += length;
    }
    return entries;
}

// The order of two entries (or separators): true when a sorts strictly before b.
bool before(const uint8_t* a, const uint8_t* b, EngineContext* context) {
    uint16_t tie = 0;
    const uint16_t result = compareEntryKey(a, b, &tie, context);
    return result == kCompareLess || (result == kCompareEqual && tie == kCompareLess);
}

struct Extent {
    int32_t nodes;
    int32_t capacity() const { return nodes * kNodeSize - kNodeHeaderSize; }
};
constexpr Extent kExtents[] = {{100}, {50}, {20}, {10}, {5}, {2}};

// The blocks that a chain of this many bytes consists of: (block size, used bytes) in order.
std::vector<std::pair<int32_t, int32_t>> expectedChain(int32_t bytes) {
    std::vector<std::pair<int32_t, int32_t>> blocks;
    for (const Extent& extent : kExtents) {
        if (bytes < 2022) break;
        for (int32_t k = bytes / extent.capacity(); k > 0; --k) {
            blocks.emplace_back(extent.nodes * kNodeSize, extent.capacity());
            bytes -= extent.capacity();
        }
    }
    while (bytes > 0) {
        const int32_t used = bytes < kNodeDataSize ? bytes : kNodeDataSize;
        blocks.emplace_back(kNodeSize, used);
        bytes -= used;
    }
    return blocks;
}

class Checker {
public:
    Checker(RecordFile* file, EngineContext* context)
        : file_(file), context_(context), owner_(static_cast<size_t>(file->highWater), "") {}

    std::vector<std::string> run() {
        checkFreeLists();
        for (int index = 0; index < kIndexCount; ++index) {
            if (getIndexRoot(file_, index) != kNoNode) checkIndex(static_cast<int16_t>(index));
        }
        for (int32_t n = 0; n < file_->highWater; ++n) {
            if (owner_[static_cast<size_t>(n)].empty()) {
                problem("node " + std::to_string(n) + " is neither tree, overflow nor free");
            }
        }
        return problems_;
    }

private:
    void problem(const std::string& text) { problems_.push_back(text); }

    void claim(int32_t first, int32_t nodes, const std::string& what) {
        for (int32_t n = first; n < first + nodes; ++n) {
            if (n < 0 || n >= file_->highWater) {
                problem(what + " names node " + std::to_string(n) + " beyond the high-water mark");
                return;
            }
            std::string& owner = owner_[static_cast<size_t>(n)];
            if (!owner.empty()) {
                problem("node " + std::to_string(n) + " is both " + owner + " and " + what);
            } else {
                owner = what;
            }
        }
    }

    void checkFreeLists() {
        for (int list = 0; list <= kLastExtentList; ++list) {
            const int32_t nodes = kNodesPerBlock[list];
            int32_t members = 0;
            for (int32_t block = file_->freeLists[list].head; block != kNoNode;) {
                if (++members > file_->highWater) {
                    problem("free list " + std::to_string(list) + " does not end");
                    break;
                }
                NodeHeader header{};
                const StatusCode status =
                    list == 0 ? readNodeHeader(file_, block, &header, &context_->nodeCache)
                              : readBlockHeader(file_, block, &header, context_->blockBuffer);
                if (status != kOk) {
                    problem("free block " + std::to_string(block) + " unreadable");
                    break;
                }
                if (header.blockSize != nodes * kNodeSize) {
                    problem("free block " + std::to_string(block) + " has size " +
                            std::to_string(header.blockSize));
                }
                claim(block, nodes, "free list " + std::to_string(list));
                block = header.previous;
            }
            if (members != file_->freeLists[list].count) {
                problem("free list " + std::to_string(list) + " counts " +
                        std::to_string(file_->freeLists[list].count) + " but holds " +
                        std::to_string(members));
            }
        }
    }

    bool load(int16_t index, int32_t number, NodeCopy* copy) {
        Node node{};
        const StatusCode status = readTreeNode(file_, index, number, &node, context_);
        if (status != kOk) {
            problem("index " + std::to_string(index) + " node " + std::to_string(number) +
                    " answers " + std::to_string(status));
            return false;
        }
        copy->header = node.header;
        const uint8_t* data = lockNodeData(&node);
        copy->data.assign(data, data + node.header.usedBytes);
        unlockNodeData(&node);
        return true;
    }

    // Walks a subtree within the bounds (lower exclusive, upper inclusive; empty: none) and
    // answers its number of key entries, or -1 when it cannot be walked.
    int64_t walk(int16_t index, int32_t number, int16_t level, const Bytes& lower,
                 const Bytes& upper) {
        const std::string where =
            "index " + std::to_string(index) + " node " + std::to_string(number);
        if (!visited_.insert(number).second) {
            problem(where + " is reached twice");
            return -1;
        }
        NodeCopy node;
        if (!load(index, number, &node)) return -1;
        claim(number, 1, "index " + std::to_string(index));
        if (node.header.level != level) {
            problem(where + " has level " + std::to_string(node.header.level) + ", expected " +
                    std::to_string(level));
            return -1;
        }
        const auto entries = entriesOf(node);
        // Leaf keys lie above the lower bound; a separator may equal it (see below).
        auto within = [&](const uint8_t* e) {
            if (!lower.empty()) {
                if (level == 0 ? !before(lower.data(), e, context_)
                               : before(e, lower.data(), context_))
                    return false;
            }
            if (!upper.empty() && before(upper.data(), e, context_)) return false;
            return true;
        };
        for (size_t i = 0; i < entries.size(); ++i) {
            const uint8_t* e = node.data.data() + entries[i].first;
            if (isKeyEntry(e) && !within(e))
                problem(where + " entry " + std::to_string(i) + " lies outside its bounds");
        }
        if (level == 0) {
            leaves_.push_back(number);
            int64_t keys = 0;
            for (const auto& [offset, length] : entries)
                keys += isKeyEntry(node.data.data() + offset);
            return keys;
        }
        // Separators never descend. Two may be equal: a split whose node ends with its own upper
        // bound's entry, cut in two, sends that entry up again for a part holding its piece alone.
        for (size_t i = 1; i < entries.size(); ++i) {
            if (before(node.data.data() + entries[i].first, node.data.data() + entries[i - 1].first,
                       context_)) {
                problem(where + " separators " + std::to_string(i - 1) + " and " +
                        std::to_string(i) + " are out of order");
            }
        }
        const bool counted = isCountedIndex(index);
        // With a right neighbour, the last entry is a high key whose child is the neighbour's.
        const size_t live =
            entries.size() - (node.header.next != kNoNode && !entries.empty() ? 1 : 0);
        int64_t total = 0;
        Bytes low = lower;
        for (size_t c = 0; c <= live; ++c) {
            const uint8_t* separator =
                c < entries.size() ? node.data.data() + entries[c].first : nullptr;
            Bytes high = upper;
            if (c < entries.size() && (c < live || node.header.next != kNoNode)) {
                high.assign(separator, separator + entries[c].second);
            }
            const int32_t child =
                c == 0 ? node.header.firstChild
                       : static_cast<int32_t>(entryChild(node.data.data() + entries[c - 1].first));
            const int64_t keys = walk(index, child, static_cast<int16_t>(level - 1), low, high);
            if (keys < 0) return -1;
            total += keys;
            if (counted) {
                const int32_t stored =
                    c == 0 ? node.header.previous
                           : entryChildCount(node.data.data() + entries[c - 1].first);
                if (stored != keys) {
                    problem(where + " counts " + std::to_string(stored) + " under child " +
                            std::to_string(child) + " which holds " + std::to_string(keys));
                }
            }
            if (c == live) break;
            low.assign(separator, separator + entries[c].second);
        }
        return total;
    }

    bool isCountedIndex(int16_t index) const {
        return (getIndexAttributes(file_, index) & kIndexCountsRecords) != 0;
    }

    void checkIndex(int16_t index) {
        visited_.clear();
        leaves_.clear();
        const int32_t root = getIndexRoot(file_, index);
        NodeCopy rootNode;
        if (!load(index, root, &rootNode)) return;
        if (walk(index, root, rootNode.header.level, {}, {}) < 0) return;
        checkLeafChain(index);
    }

    void checkLeafChain(int16_t index) {
        const std::string where = "index " + std::to_string(index);
        size_t reached = 0;
        int32_t previous = kNoNode;
        Bytes lastKey;
        Bytes pendingPiece;  // the first piece of a cut entry whose piece is still due
        int32_t hops = 0;
        for (int32_t number = leaves_.front(); number != kNoNode;) {
            if (++hops > file_->highWater) {
                problem(where + " leaf chain does not end");
                return;
            }
            NodeCopy leaf;
            if (!load(index, number, &leaf)) return;
            if (leaf.header.level != 0) {
                problem(where + " leaf chain reaches node " + std::to_string(number) +
                        " of level " + std::to_string(leaf.header.level));
                return;
            }
            if (leaf.header.previous != previous) {
                problem(where + " leaf " + std::to_string(number) + " links back to " +
                        std::to_string(leaf.header.previous) + ", not " + std::to_string(previous));
            }
            const bool inTree = reached < leaves_.size() && leaves_[reached] == number;
            if (inTree) ++reached;
            const auto entries = entriesOf(leaf);
            int32_t keys = 0;
            for (size_t i = 0; i < entries.size(); ++i) {
                const uint8_t* e = leaf.data.data() + entries[i].first;
                if (isContinuationPiece(e)) {
                    if (pendingPiece.empty())
                        problem(where + " leaf " + std::to_string(number) + " has a stray piece");
                    else
                        checkPieces(index, pendingPiece.data(), e);
                    pendingPiece.clear();
                    continue;
                }
                if (!pendingPiece.empty())
                    problem(where + " piece missing before leaf " + std::to_string(number));
                pendingPiece.clear();
                ++keys;
                if (!lastKey.empty() && !before(lastKey.data(), e, context_)) {
                    problem(where + " leaf " + std::to_string(number) + " entry " +
                            std::to_string(i) + " is not above its predecessor");
                }
                lastKey.assign(e, e + entries[i].second);
                if (e[0] & kEntryContinued) {
                    pendingPiece = lastKey;
                } else if (e[0] & kEntryOverflow) {
                    checkChain(index, e, e);
                }
            }
            if (!inTree) {
                claim(number, 1, where + " leaf outside the tree");
                if (keys > 0)
                    problem(where + " leaf " + std::to_string(number) +
                            " outside the tree holds keys");
            }
            previous = number;
            number = leaf.header.next;
        }
        if (!pendingPiece.empty()) problem(where + " last leaf ends with a cut entry");
        if (reached != leaves_.size()) problem(where + " leaf chain misses leaves of the tree");
    }

    void checkPieces(int16_t index, const uint8_t* first, const uint8_t* piece) {
        const int32_t inNode = inNodeDataSize(entryDataLength(first));
        if (entryDataBytes(first) + entryDataBytes(piece) != inNode) {
            problem("index " + std::to_string(index) + " record " +
                    std::to_string(entryRecordNumber(first)) + " pieces hold the wrong bytes");
        }
        if (first[0] & kEntryOverflow) checkChain(index, first, piece);
    }

    void checkChain(int16_t index, const uint8_t* entry, const uint8_t* last) {
        const uint32_t record = entryRecordNumber(entry);
        const int32_t dataLength = entryDataLength(entry);
        const std::string where =
            "index " + std::to_string(index) + " record " + std::to_string(record) + " chain";
        const auto expected = expectedChain(dataLength - inNodeDataSize(dataLength));
        int32_t block = static_cast<int32_t>(overflowNumber(last));
        int32_t previous = kNoNode;
        for (const auto& [size, used] : expected) {
            if (block < 0 || block >= file_->highWater) {
                problem(where + " names block " + std::to_string(block));
                return;
            }
            NodeHeader header{};
            if (readBlockHeader(file_, block, &header, context_->blockBuffer) != kOk) {
                problem(where + " block unreadable");
                return;
            }
            if (header.level != kOverflowLevel ||
                header.firstChild != static_cast<int32_t>(record) ||
                header.indexNumber != static_cast<uint16_t>(index) || header.previous != previous ||
                header.blockSize != size || header.usedBytes != used) {
                problem(where + " block " + std::to_string(block) + " has a wrong header");
            }
            claim(block, size / kNodeSize, where);
            previous = block;
            block = header.next;
        }
        if (block != kNoNode) problem(where + " is longer than its data");
    }

    RecordFile* file_;
    EngineContext* context_;
    std::vector<std::string> owner_;
    std::vector<std::string> problems_;
    std::set<int32_t> visited_;
    std::vector<int32_t> leaves_;
};

}  // namespace

std::vector<std::string> checkRecordFileTrees(RecordFile* file, EngineContext* context) {
    return Checker(file, context).run();
}

std::string describeProblems(const std::vector<std::string>& problems) {
    std::ostringstream out;
    for (const std::string& p : problems) out << p << '\n';
    return out.str();
}

}  // namespace quor_test
