/*
 * The cursor's packed key is fetched into the file's own key scratch and parsed there into the
 * caller's rows, so each successful fetch overwrites that scratch.
 */
#include "index_cursor.h"
#include "key_codec.h"

namespace tundril {

StatusCode currentKeyRows(RecordFile* file, int16_t index, SegmentDef* rows, int maxRows,
                          uint8_t decode, const EngineContext* context) {
    int32_t length = 0;
    const StatusCode status = getCursorKey(file, index, file->keyScratch, kKeyScratchSize, &length);
    if (status != kOk) return status;
    return parsePackedKey(rows, maxRows, file->keyScratch, length, decode, context);
}

}  // namespace tundril
