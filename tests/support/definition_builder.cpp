/*
 * Turns two plain lists into a record definition by running the engine's own allocate and set
 * calls in sequence. Fields come first, then the keys, then the segments of each key. One status
 * runs through all the loops, and the first value other than kOk stops every later step.
 */
#include "definition_builder.h"

namespace quor_test {

using namespace tundril;

StatusCode buildDataDef(DataDef* def, const std::vector<FieldPlan>& fields,
                        const std::vector<IndexPlan>& indexes) {
    // The counts and positions are narrowed to int16_t, so each list must stay within 32,767
    // entries.
    StatusCode status = allocFieldDefs(def, static_cast<int16_t>(fields.size()));
    for (size_t i = 0; i < fields.size() && status == kOk; ++i) {
        const FieldPlan& f = fields[i];
        const ValueSlot slot = addressSlot(f.address);
        status = setFieldDef(def, static_cast<int16_t>(i), f.type, f.capacity, kRefPointer, &slot,
                             0, f.name.c_str(), 0);
    }
    if (status == kOk) status = allocKeyDefs(def, static_cast<int16_t>(indexes.size()));
    for (size_t k = 0; k < indexes.size() && status == kOk; ++k) {
        const IndexPlan& x = indexes[k];
        const auto n = static_cast<int16_t>(k);
        status = setKeyDef(def, n, x.number, x.duplicates);
        // Each key gets its own segment array, allocated at its exact size before the inner loop
        // fills it.
        if (status == kOk)
            status = allocSegmentDefs(def, n, static_cast<int16_t>(x.segments.size()));
        for (size_t j = 0; j < x.segments.size() && status == kOk; ++j) {
            status = setSegmentDef(def, n, static_cast<int16_t>(j), x.segments[j].first,
                                   x.segments[j].second);
        }
    }
    return status;
}

}  // namespace quor_test
