// The end of the building phase, and the release of what a descriptor holds.
#include "creation_path.h"
#include "pending_schema.h"

namespace quorbase {

using namespace tundril;
using namespace quordb;

namespace {

void freePendingSchema(DatabaseDescriptor* descriptor) {
    if (!descriptor->pendingSchema) return;
    freeGlobalHandle(descriptor->pendingSchema);
    descriptor->pendingSchema = nullptr;
}

// Every table needs a field and an index; an index needs a segment, or the catalogue holds no
// trace of it and the next open finds its table's index numbers broken.
StatusCode checkSchemaComplete(const PendingSchema* schema) {
    if (schema->tableCount < 1) return kNoPendingTable;
    for (int t = 0; t < schema->tableCount; ++t) {
        const SchemaTableEntry& table = schema->tables[t];
        if (table.fieldCount < 1) return kTableWithoutField;
        if (table.indexCount < 1) return kTableWithoutIndex;
    }
    for (int i = 0; i < schema->indexCount; ++i) {
        if (schema->indexes[i].segmentCount < 1) return kTableWithoutIndex;
    }
    return kOk;
}

}  // namespace

bool isSchemaRefusal(StatusCode code) {
    return code == kInvalidCreateMode || code == kNoPendingTable || code == kTableWithoutField ||
           code == kTableWithoutIndex;
}

StatusCode buildSchema(DatabaseDescriptor* descriptor) {
    if (descriptor->schemaFlag == 0) return kInvalidCreateMode;
    if (!descriptor->pendingSchema) return kNoPendingTable;
    ContextLock lock(descriptor->context);
    EngineContext* context = lock.context();
    if (!context) return kCorruptedGlobalArea;
    {
        HandleLock schemaLock(descriptor->pendingSchema);
        auto* schema = static_cast<const PendingSchema*>(schemaLock.lockedAddress());
        if (!schema) return kCouldNotLockHandle;
        StatusCode refusal = checkSchemaComplete(schema);
        if (refusal != kOk) return refusal;
    }
    StatusCode code = closeRecordFile(&descriptor->file, context);
    if (code == kOk) code = testOpenDatabaseFile(descriptor, context);
    freePendingSchema(descriptor);
    return code;
}

StatusCode testOpenDatabaseFile(DatabaseDescriptor* descriptor, EngineContext* context) {
    StatusCode code =
        openRecordFile(&descriptor->file, descriptor->fileName, kOpenExclusive, context);
    if (code != kOk) return code;
    return closeRecordFile(&descriptor->file, context);
}

}  // namespace quorbase
