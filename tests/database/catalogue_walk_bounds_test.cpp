// A catalogue whose field index leads from its last leaf back to its first would have every
// walk of the catalogue go round for ever: the open, the structure text and the copy each end
// with kCorruptedNode instead, and the open leaves the file free.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database.h"
#include "scratch_record_file.h"
#include "test_database.h"

namespace quor_test {
namespace {

using namespace tundril;
using namespace quordb;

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
        const std::vector<int32_t> leaves = indexLeaves(&db->file, kFieldIndex, lock.context());
        ASSERT_GE(leaves.size(), 3u);
        linkLeaves(&db->file, lock.context(), leaves.back(), leaves.front());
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
