// The first root of an empty index: an empty leaf in a new node.
#include "btree.h"
#include "engine_context_layout.h"
#include "file_header.h"
#include "free_lists.h"
#include "node_cache.h"
#include "record_file.h"

namespace tundril {

StatusCode createRoot(RecordFile* file, int index, EngineContext* context) {
    StatusCode status = kOk;
    const int32_t node = allocNode(file, &status, context);
    if (node < 0) return status;
    Node* root = &context->workNode4;
    initLeafNode(static_cast<uint16_t>(index), root);
    status = writeNode(file, node, root, &context->nodeCache);
    if (status != kOk) return status;
    if (file->indexes[index].attributes == kIndexUndecided) {
        const bool reserved = index == file->dataIndexNo || index == file->recordNumberIndexNo ||
                              index == file->lockIndexNo;
        file->indexes[index].attributes = reserved ? 0 : kIndexCountsRecords;
    }
    setIndexRoot(file, index, node);
    // Its failure is not reported: the root is in place either way. A shared file is never
    // marked: no shared close clears the mark, so the next open would refuse the file.
    if (!inSharedMode(file)) markInUse(file);
    file->modified = 1;
    return kOk;
}

}  // namespace tundril
