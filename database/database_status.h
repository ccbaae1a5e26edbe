// Status codes of the database layer and the database Xtra (-1201 to -1241). Their texts,
// where they have one, live in the message table resource.
#pragma once

#include "record_manager.h"

namespace quordb {

using tundril::kOk;
using tundril::StatusCode;

constexpr StatusCode kSchemaNotCreated = -1201;
constexpr StatusCode kInvalidCreateMode = -1202;  // outside the building phase
constexpr StatusCode kTableExists = -1203;
constexpr StatusCode kFieldExists = -1204;
constexpr StatusCode kTableDoesNotExist = -1205;
constexpr StatusCode kIndexExists = -1206;
constexpr StatusCode kSegmentExists = -1207;
constexpr StatusCode kInvalidSystemTable = -1208;
constexpr StatusCode kIndexDoesNotExist = -1209;
constexpr StatusCode kFieldDoesNotExist = -1210;
constexpr StatusCode kWrongArgumentTypes = -1211;  // its text reads "Index Inexistant"
constexpr StatusCode kInvalidPassword = -1212;
constexpr StatusCode kInvalidDataType = -1213;
constexpr StatusCode kInvalidOpenMode = -1215;
constexpr StatusCode kFieldTypeInvalid = -1216;
constexpr StatusCode kNoCursorRecord = -1217;
constexpr StatusCode kWrongArgumentCount = -1218;
constexpr StatusCode kInvalidEditMode = -1219;
constexpr StatusCode kInvalidEditBuffer = -1221;
constexpr StatusCode kInvalidCriteria = -1222;
constexpr StatusCode kGetFieldFailed = -1223;
constexpr StatusCode kBadOpenMode = -1224;
constexpr StatusCode kShortFieldName = -1225;
constexpr StatusCode kOnFirstRecord = -1227;
constexpr StatusCode kOnLastRecord = -1228;
constexpr StatusCode kPositionBeyondCount = -1229;
constexpr StatusCode kPositionInvalid = -1230;

// A DatabaseRef that names no live descriptor.
constexpr StatusCode kNoDatabase = -1232;  // no message text

// A 57th table, or an index whose number would pass the last the record manager accepts.
constexpr StatusCode kSchemaFull = -1233;  // no message text

constexpr StatusCode kValueTooLong = -1234;         // no message text
constexpr StatusCode kTooManyColumns = -1235;       // no message text: an import header
constexpr StatusCode kInvalidName = -1237;          // no message text
constexpr StatusCode kInvalidPasswordText = -1238;  // no message text
constexpr StatusCode kNoPendingTable = -1239;       // no message text
constexpr StatusCode kTableWithoutField = -1240;    // no message text
constexpr StatusCode kTableWithoutIndex = -1241;    // no message text

// removeSelectionEntry on a set that holds no list.
constexpr StatusCode kNoSelectionList = -1;

}  // namespace quordb
