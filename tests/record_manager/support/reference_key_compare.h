// The comparison of entry keys as it stood before its fast paths: segment by segment through
// the general dispatch, every segment sized on its own. Tests hold the engine's comparison
// against it; it is not used by the engine.
#pragma once

#include <cstdint>

#include "engine_context_layout.h"
#include "record_definition.h"

namespace quor_test {

// As compareEntryKey: 0 equal keys (*tie the record numbers' order), 2 greater, 3 less.
uint16_t referenceCompareEntryKey(const uint8_t* entry, const uint8_t* search, uint16_t* tie,
                                  tundril::EngineContext* context);

// As compareSegment: 0, 2 or 3, or -48 when a segment runs past its end.
int16_t referenceCompareSegment(const uint8_t* a, const uint8_t* aLimit, tundril::FieldType typeA,
                                const uint8_t* b, const uint8_t* bLimit, tundril::FieldType typeB,
                                uint8_t byteOrderA, uint8_t byteOrderB,
                                const tundril::EngineContext* context);

}  // namespace quor_test
