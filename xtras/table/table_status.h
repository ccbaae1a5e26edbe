// The codes that the table Xtra answers besides the database layer's. None has a message
// text; several do not fit the 16-bit last error, which keeps their low 16 bits.
#pragma once

#include <cstdint>

namespace quortable {

constexpr int32_t kArgumentRefused = -1;       // field and media methods: count, kind, type
constexpr int32_t kWrongArgumentCount = -1218;  // its text: "Wrong number of arguments"
constexpr int32_t kDatabaseNotLocked = -1232;
constexpr int32_t kCastNotFound = -1250;
constexpr int32_t kMemberNotFound = -1251;
constexpr int32_t kMemberEmpty = -1252;
constexpr int32_t kCriterionTextTooLong = -5000;
constexpr int32_t kUnknownConnector = -10000;
constexpr int32_t kUnknownOperator = -100000;
// What a method answers that this build of the Xtra does not carry (E_NOTIMPL).
constexpr int32_t kMethodNotImplemented = static_cast<int32_t>(0x80004001u);

}  // namespace quortable
