// Comparisons of what two engine contexts keep in memory for their files, for tests that run
// the same work two ways: entry tables, and node caches slot by slot. They report through
// gtest assertions (fatal within the helper: wrap calls in ASSERT_NO_FATAL_FAILURE).
#pragma once

#include "node_cache.h"
#include "record_file.h"

namespace quor_test {

// The same validity and, when valid, the same entries, running counts or key slots.
void expectSameEntryTable(const tundril::NodeEntryTable& a, const tundril::NodeEntryTable& b);
// The two caches from their heads: the same nodes of their files in the same order, each with
// the same data area, header, dirty flag and check mark, and a marked slot with the same table.
void expectSameCaches(const tundril::RecordFile* fileA, const tundril::NodeCache& a,
                      const tundril::RecordFile* fileB, const tundril::NodeCache& b);

}  // namespace quor_test
