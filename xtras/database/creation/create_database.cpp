// createDatabase: the record file of a new database, its index options, its first password
// record and the pending schema that opens the building phase.
#include "creation_path.h"
#include "pending_schema.h"

namespace quorbase {

using namespace tundril;
using namespace quordb;

namespace {

// Every user index keeps record counts, so that its records can be reached by position.
void keepRecordCounts(RecordFile* file) {
    for (int16_t index = kFirstUserIndex; index <= kLastUserIndex; ++index) {
        setIndexOptions(file, index, 1);
    }
}

// After the file exists, a failure must not leave it behind: a half-made database could not be
// opened, and the next creation of that name would be refused with -12.
void discardNewFile(DatabaseDescriptor* descriptor, EngineContext* context) {
    closeRecordFile(&descriptor->file, context);
    osDeleteFile(descriptor->fileName);
    if (descriptor->pendingSchema) {
        freeGlobalHandle(descriptor->pendingSchema);
        descriptor->pendingSchema = nullptr;
    }
}

}  // namespace

StatusCode createDatabase(DatabaseDescriptor* descriptor, const char* fileName,
                          const char* password) {
    if (descriptor->schemaFlag != 0) return kSchemaNotCreated;
    // The name field holds 256 characters; a longer name is refused before it is copied.
    if (textLength(fileName) > kFileNameRoom - 1) return kInvalidFileSpec;
    if (fileName != descriptor->fileName) copyText(descriptor->fileName, fileName);
    ContextLock lock(descriptor->context);
    EngineContext* context = lock.context();
    if (!context) return kCorruptedGlobalArea;

    StatusCode code = bindCatalogRecords(descriptor, context);
    if (code != kOk) return code;
    code = createRecordFile(&descriptor->file, descriptor->fileName, kOpenExclusive, context);
    if (code != kOk) return code;
    keepRecordCounts(&descriptor->file);
    code = closeRecordFile(&descriptor->file, context);
    if (code == kOk) {
        code = openRecordFile(&descriptor->file, descriptor->fileName, kOpenExclusive, context);
    }
    if (code == kOk) {
        descriptor->pendingSchema = allocGlobalHandle(sizeof(PendingSchema));
        if (!descriptor->pendingSchema) code = kMemoryAllocationError;
    }
    if (code == kOk) code = setPassword(descriptor, "", password);
    if (code != kOk) {
        discardNewFile(descriptor, context);
        return code;
    }
    descriptor->schemaFlag = 1;
    descriptor->state = kStateBuilding;
    return kOk;
}

}  // namespace quorbase
