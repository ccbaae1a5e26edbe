#include "catalogue_walk.h"

namespace quordb {

using namespace tundril;

StatusCode startCatalogueWalk(CatalogueWalk* walk) {
    walk->steps = 0;
    const StatusCode found =
        findRecordByKey(walk->file, walk->index, walk->def, kFindGreaterOrEqual, walk->context);
    if (found != kOk && found != kPositionedOnGreater) return kInvalidSystemTable;
    return readCurrentRecord(walk->file, walk->def, walk->context);
}

StatusCode stepCatalogueWalk(CatalogueWalk* walk) {
    if (++walk->steps > indexStepLimit(walk->file)) return kCorruptedNode;
    const StatusCode stepped = positionRecord(walk->file, walk->index, kStepNext, walk->context);
    if (stepped != kOk) return stepped;
    return readCurrentRecord(walk->file, walk->def, walk->context);
}

void copyName(char* slot, int size, const char* name) {
    copyTextN(slot, name, size - 1);
}

}  // namespace quordb
