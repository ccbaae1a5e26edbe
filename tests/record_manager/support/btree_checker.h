// The invariant checker of the B-tree, for tests only: given an open record file it verifies
// every index (node headers, levels, both directions of the leaf chain, strictly increasing
// key and record number along it, separators bounding their subtrees, record counts of counted
// indexes, overflow chains with their owners, links and sizes) and that every node below the
// high-water mark is exactly one of: a tree node, part of an overflow chain, a free-list member.
#pragma once

#include <string>
#include <vector>

#include "engine_context_layout.h"
#include "record_file.h"

namespace quor_test {

// One line per problem found; empty when the file is sound.
std::vector<std::string> checkRecordFileTrees(tundril::RecordFile* file,
                                              tundril::EngineContext* context);

// The problems as one text for a test's failure message.
std::string describeProblems(const std::vector<std::string>& problems);

}  // namespace quor_test
