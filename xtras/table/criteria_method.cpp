// mSetCriteria: a connector text, an operator text and a Lingo value of any kind turned into
// one typed criterion row of the cursor's list for the next selection.
#include <cstring>

#include "table_script.h"
#include "value_conversion.h"

namespace quortable {

namespace {

using tundril::ValueSlot;

// The connector goes into the criterion row as one byte. A call without a connector argument
// stores ';', while "AND" stores '&' and "OR" stores '|'.
constexpr uint8_t kFirstConnector = ';';
constexpr uint8_t kAndConnector = '&';
constexpr uint8_t kOrConnector = '|';
constexpr uint8_t kNoOperator = '0';

// The operator code of the text, or kNoOperator.
uint8_t parseOperatorName(const char* text) {
    // A code is a single byte, so the two-character operators get a letter: ">=" becomes 'G' and
    // "<>" becomes 'N'.
    static constexpr struct {
        const char* text;
        uint8_t code;
    } kOperators[] = {{"=", '='}, {">", '>'},  {">=", 'G'},
                      {"<", '<'}, {"<=", 'L'}, {"<>", 'N'}};
    for (const auto& op : kOperators) {
        if (tundril::compareTextNoCase(text, op.text) == 0) return op.code;
    }
    // Past the table only the first letter counts, in either case: "contains" and "C" both give
    // 'C'. An empty text matches neither letter and ends as kNoOperator.
    if (text[0] == 'C' || text[0] == 'c') return 'C';
    if (text[0] == 'S' || text[0] == 's') return 'S';
    return kNoOperator;
}

// The criterion's value for the field's type; `room` keeps a text value alive for the call.
int32_t criterionValue(const MethodCall& call, int i, tundril::FieldType type, char* room,
                       ValueSlot* slot) {
    // The slot is filled only when 0 is returned; other results are codes that setCriteria answers
    // as they are. Types without a case here, such as media, cannot be used in a criterion.
    switch (type) {
        case tundril::kTypeLong: {
            int32_t number = 0;
            if (!numberFromValue(call, i, &number)) return quordb::kFieldTypeInvalid;
            *slot = inlineSlot(number);
            return 0;
        }
        case tundril::kTypeDouble: {
            double number = 0;
            if (!numberFromValue(call, i, &number)) return quordb::kFieldTypeInvalid;
            *slot = inlineSlot(number);
            return 0;
        }
        case tundril::kTypeText:
        case tundril::kTypeTextNoCase: {
            const ValueText value(call, i);
            if (value.text() == nullptr) return quordb::kFieldTypeInvalid;
            // The length is measured before the copy, and a text of exactly kCriterionTextLength
            // characters still passes.
            if (std::strlen(value.text()) > static_cast<size_t>(quordb::kCriterionTextLength))
                return kCriterionTextTooLong;
            std::strcpy(room, value.text());
            // The slot holds an address and not the characters. It must point into the caller's
            // room, because the ValueText ends with this case, before the criterion is added.
            setSlotAddress(slot, room);
            return 0;
        }
        case tundril::kTypeDate: {
            TextArgument text(call, i);
            if (text.text() == nullptr) return quordb::kFieldTypeInvalid;
            tundril::DateValue date;
            parseDateText(text.text(), &date);
            *slot = inlineSlot(date);
            return 0;
        }
        default: return quordb::kFieldTypeInvalid;
    }
}

}  // namespace

int32_t setCriteria(TableScript*, MethodCall& call, DescriptorLock& lock) {
    const int32_t count = call.count();
    if (count != 4 && count != 5) return answerCode(call, kWrongArgumentCount);
    // The count includes the object itself as argument 0. With 4 arguments the field is 1, the
    // operator 2 and the value 3; with 5 the connector takes place 1 and the others move up by
    // one.
    const int first = count - 3;  // the field name's place
    for (int i = 1; i <= first + 1; ++i) {
        // The check stops at the operator, since the value after it may be of any kind and is
        // converted by the field's type.
        if (!call.isText(i)) return answerCode(call, quordb::kFieldTypeInvalid);
    }
    uint8_t connector = kFirstConnector;
    if (count == 5) {
        TextArgument text(call, 1);
        if (text.text() == nullptr) return answerCode(call, quordb::kFieldTypeInvalid);
        if (tundril::compareTextNoCase(text.text(), "AND") == 0) {
            connector = kAndConnector;
        } else if (tundril::compareTextNoCase(text.text(), "OR") == 0) {
            connector = kOrConnector;
        } else {
            return answerCode(call, kUnknownConnector);
        }
    }
    TextArgument field(call, first);
    TextArgument opText(call, first + 1);
    if (field.text() == nullptr || opText.text() == nullptr)
        return answerCode(call, quordb::kFieldTypeInvalid);
    const uint8_t op = parseOperatorName(opText.text());
    if (op == kNoOperator) return answerCode(call, kUnknownOperator);
    // The last error is cleared first, so that a kFieldDoesNotExist found below comes from this
    // lookup and not from an earlier call.
    quordb::TBSetLastError(lock.cursor, 0);
    const tundril::FieldType type =
        quordb::TBGetFieldType(lock.cursor, lock.descriptor, field.text());
    if (quordb::TBGetLastError(lock.cursor) == quordb::kFieldDoesNotExist)
        return answerCode(call, quordb::kFieldDoesNotExist);
    // Declared in this scope because a text criterion's slot points into it until TBAddCriterion
    // has returned.
    char room[kNumberTextRoom] = {};
    ValueSlot value;
    const int32_t converted = criterionValue(call, first + 2, type, room, &value);
    if (converted != 0) return answerCode(call, converted);
    return answerCode(call, quordb::TBAddCriterion(lock.cursor, lock.descriptor, connector,
                                                   field.text(), op, value));
}

}  // namespace quortable
