// A catalogue whose field index leads from its last leaf back to its first would have every
// walk of the catalogue go round for ever: the open, the structure text and the copy each end
// with kCorruptedNode instead, and the open leaves the file free.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "btree.h"
#include "byte_order.h"
#include "database.h"
#include "engine_context_layout.h"
#include "node_cache.h"
#include "scratch_record_file.h"
#include "test_database.h"

namespace quor_test {
namespace {

using namespace tundril;
using namespace quordb;

constexpr int kNextOffset = 4;
constexpr int kPreviousOffset = 8;

int64_t nodeAt(int32_t node) {
    return 1024 + 1024 * int64_t{node};
}

std::vector<uint8_t> be32(int32_t v) {
    std::vector<uint8_t> bytes(4);
    putLong(bytes.data(), v, 1);
    return bytes;
}

// One table of enough fields that its field records fill several leaves.
class WideCatalogue {
public:
    WideCatalogue() {
        for (int f = 0; f < 300; ++f) names_.push_back("field" + std::to_string(1000 + f));
        spec_.password = "Secret";
        for (int f = 0; f < 300; ++f)
            spec_.fields.push_back(
                {"Wide", names_[f].c_str(), kTypeLong, 4, static_cast<int16_t>(f)});
        spec_.segments.push_back({9, 0, "Wide", "byFirst", 'U', names_[0].c_str(), 0, 0});
    }
    const CatalogueSpec& spec() const { return spec_; }

private:
    std::vector<std::string> names_;
    CatalogueSpec spec_;
};

// Makes the field index's last leaf lead back to its first; at least three leaves.
void cycleFieldLeaves(const char* path) {
    Descriptor db;
    ASSERT_EQ(openFileOnly(db.get(), path, kOpenExclusive), kOk);
    {
        ContextLock lock(db->context);
        EngineContext* context = lock.context();
        RecordFile* file = &db->file;
        std::vector<int32_t> leaves;
        Node node{};
        ASSERT_EQ(readTreeNode(file, kFieldIndex, getIndexRoot(file, kFieldIndex), &node, context),
                  kOk);
        while (node.header.level > 0) {
            const int32_t child = node.header.firstChild;
            ASSERT_EQ(readTreeNode(file, kFieldIndex, child, &node, context), kOk);
            leaves = {child};
        }
        while (node.header.next != kNoNode) {
            leaves.push_back(node.header.next);
            ASSERT_EQ(readTreeNode(file, kFieldIndex, leaves.back(), &node, context), kOk);
        }
        ASSERT_GE(leaves.size(), 3u);
        ASSERT_EQ(closeFileNodes(file, &context->nodeCache), kOk);
        patchFile(file, nodeAt(leaves.back()) + kNextOffset, be32(leaves.front()));
        patchFile(file, nodeAt(leaves.front()) + kPreviousOffset, be32(leaves.back()));
    }
    ASSERT_EQ(closeDatabase(db.get()), kOk);
}

TEST(CatalogueWalkBounds, AnOpenAlongACyclingFieldIndexEndsAndLeavesTheFileFree) {
    TempPath path("wide");
    WideCatalogue wide;
    ASSERT_EQ(writeDatabase(path.c_str(), wide.spec()), kOk);
    {
        Descriptor db;
        ASSERT_EQ(openDatabase(db.get(), path.c_str(), kOpenModeReadOnly, "Secret"), kOk);
        closeDatabase(db.get());
    }
    cycleFieldLeaves(path.c_str());
    Descriptor db;
    EXPECT_EQ(openDatabase(db.get(), path.c_str(), kOpenModeReadWrite, "Secret"), kCorruptedNode);
    closeDatabase(db.get());
    EXPECT_TRUE(fileIsFree(path.c_str()));
}

}  // namespace
}  // namespace quor_test
