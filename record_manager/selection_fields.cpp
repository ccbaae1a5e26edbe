// The fields of a candidate's image that the criteria name, found where they lie in the image:
// the image is walked as mapRecordImage walks it, with the same answers, but only the named
// fields are noted, so that testing a candidate neither writes nor locks the whole field copy.
#include <algorithm>

#include "locked_array.h"
#include "platform.h"
#include "record_image.h"
#include "selection_internal.h"
#include "stored_value.h"

namespace tundril {

void noteNamedFields(SelectionContext* selection, const DataDef* view, const CriterionRow* rows) {
    int16_t count = 0;
    for (int p = 0; p < selection->rowCount; ++p) {
        const int16_t field = rows[p].fieldNumber;
        selection->rowNamed[p] = -1;
        if (field < 0 || field >= selection->fieldCount) continue;
        int16_t* end = selection->namedField + count;
        int16_t* at = std::lower_bound(selection->namedField, end, field);
        if (at == end || *at != field) {
            std::copy_backward(at, end, end + 1);
            *at = field;
            ++count;
        }
    }
    selection->namedCount = count;
    for (int p = 0; p < selection->rowCount; ++p) {
        const int16_t field = rows[p].fieldNumber;
        if (field < 0 || field >= selection->fieldCount) continue;
        selection->rowNamed[p] = static_cast<int16_t>(
            std::lower_bound(selection->namedField, selection->namedField + count, field) -
            selection->namedField);
    }
    // A field that no image reaches (behind an early end entry) shows the copy as it is.
    const LockedArray<FieldDef> fields(view->fields);
    for (int16_t j = 0; j < count; ++j) {
        selection->located[j] = fields ? fields[selection->namedField[j]] : FieldDef{};
    }
}

StatusCode locateNamedFields(SelectionContext* selection, const FieldDef* fields,
                             const uint8_t* image, int32_t imageLength,
                             const EngineContext* context) {
    RecordHeader header;
    if (!readImageHeader(image, imageLength, &header)) return passError(kBufferOverflow);
    const uint8_t* position = image + kRecordHeaderSize;
    const uint8_t* limit = image + imageLength;
    const uint8_t* empty = emptyStoredValue();
    int16_t next = 0;
    for (int32_t i = 0; fields[i].type != kTypeEnd; ++i) {
        const FieldType type = fields[i].type;
        FieldDef* named = next < selection->namedCount && selection->namedField[next] == i
                              ? &selection->located[next++]
                              : nullptr;
        if (i < header.fieldCount) {
            // Every stored value is measured, named or not: one that runs past the image fails
            // the candidate as the mapping would.
            const int32_t taken = named ? decodeStoredValue(type, &named->value,
                                                            &named->referenceKind, 0,
                                                            &named->dataLength, position, limit,
                                                            context)
                                        : fieldValueSize(position, limit, type, context);
            if (taken == 0) {
                return passError(decodableType(type, context) ? kBufferOverflow
                                                              : kInvalidFieldType);
            }
            position += taken;
        } else if (named) {
            if (decodeStoredValue(type, &named->value, &named->referenceKind, 0,
                                  &named->dataLength, empty, empty + kEmptyStoredValueSize,
                                  context) == 0) {
                setSlotAddress(&named->value, empty);
                named->referenceKind = kRefPointer;
            }
        } else if (next >= selection->namedCount) {
            break;  // the image's values are all measured and every named field is found
        }
    }
    return kOk;
}

}  // namespace tundril
