#include "catalogue_walk.h"

namespace quordb {

using namespace tundril;

StatusCode startCatalogueWalk(RecordFile* file, int16_t index, DataDef* def,
                              EngineContext* context) {
    const StatusCode found = findRecordByKey(file, index, def, kFindGreaterOrEqual, context);
    if (found != kOk && found != kPositionedOnGreater) return kInvalidSystemTable;
    return readCurrentRecord(file, def, context);
}

StatusCode stepCatalogueWalk(RecordFile* file, int16_t index, DataDef* def,
                             EngineContext* context) {
    const StatusCode stepped = positionRecord(file, index, kStepNext, context);
    if (stepped != kOk) return stepped;
    return readCurrentRecord(file, def, context);
}

void copyName(char* slot, int size, const char* name) {
    copyTextN(slot, name, size - 1);
}

}  // namespace quordb
