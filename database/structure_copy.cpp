/*
 * Copies the catalogue of one open database into another: first the field index, then the segment
 * index, each walked in the source and added to the target record by record. Both engine contexts
 * stay locked throughout, the source's taken first. The target is then closed and its pending
 * schema freed, even when the copy failed.
 */
#include "structure_copy.h"

#include "catalogue_walk.h"
#include "database_status.h"
#include "scope_guards.h"

namespace quordb {

using namespace tundril;

namespace {

// Adds every record of one system index of the source into the target, the source's scratch
// record carrying each from its read to its add.
StatusCode copyIndex(DatabaseDescriptor* source, int16_t index, DataDef* def,
                     EngineContext* sourceContext, DatabaseDescriptor* target,
                     EngineContext* targetContext) {
    CatalogueWalk walk{&source->file, index, def, sourceContext};
    StatusCode status = startCatalogueWalk(&walk);
    while (status == kOk) {
        status = addRecord(&target->file, def, targetContext);
        if (status != kOk) return status;
        status = stepCatalogueWalk(&walk);
    }
    // The walk's kNotFound marks its end and so counts as success. A failing add has already
    // returned above and cannot be mistaken for it.
    return status == kNotFound ? kOk : status;
}

StatusCode copyCatalogue(DatabaseDescriptor* source, EngineContext* sourceContext,
                         DatabaseDescriptor* target, EngineContext* targetContext) {
    // A key of zeros with greater-or-equal lands on the first field record, so
    // kPositionedOnGreater is as good as a hit. The flag read below needs that current record.
    fillBytes(&source->fieldRecord, 0, sizeof source->fieldRecord);
    bindFieldRecord(&source->fieldDef, &source->fieldRecord);
    StatusCode status = findRecordByKey(&source->file, kFieldIndex, &source->fieldDef,
                                        kFindGreaterOrEqual, sourceContext);
    if (status != kOk && status != kPositionedOnGreater) return status;
    uint8_t version = 0;
    status = getRecordFlag(&source->file, &version, sourceContext);
    if (status != kOk) return status;

    fillBytes(&source->fieldRecord, 0, sizeof source->fieldRecord);
    status =
        copyIndex(source, kFieldIndex, &source->fieldDef, sourceContext, target, targetContext);
    if (status != kOk) return status;
    fillBytes(&source->segmentRecord, 0, sizeof source->segmentRecord);
    return copyIndex(source, kSegmentIndex, &source->segmentDef, sourceContext, target,
                     targetContext);
}

}  // namespace

StatusCode copyStructure(DatabaseDescriptor* source, DatabaseDescriptor* target) {
    ContextLock sourceLock(source->context);
    ContextLock targetLock(target->context);
    StatusCode status = kCorruptedGlobalArea;
    if (sourceLock.context() != nullptr && targetLock.context() != nullptr)
        status = copyCatalogue(source, sourceLock.context(), target, targetLock.context());
    StatusCode closed = kCorruptedGlobalArea;
    // The close needs the target's context, so it comes while targetLock still holds it.
    if (targetLock.context() != nullptr)
        closed = closeRecordFile(&target->file, targetLock.context());
    if (target->pendingSchema != nullptr) {
        freeGlobalHandle(target->pendingSchema);
        target->pendingSchema = nullptr;
    }
    return status != kOk ? status : closed;
}

}  // namespace quordb
