// Status codes of the database layer and the database Xtra (-1201 to -1241). Their texts,
// where they have one, live in the message table resource.
#pragma once

#include "record_manager.h"

namespace quordb {

using tundril::kOk;
using tundril::StatusCode;

constexpr StatusCode kTableDoesNotExist = -1205;
constexpr StatusCode kInvalidSystemTable = -1208;
constexpr StatusCode kIndexDoesNotExist = -1209;
constexpr StatusCode kFieldDoesNotExist = -1210;
constexpr StatusCode kInvalidPassword = -1212;
constexpr StatusCode kInvalidDataType = -1213;
constexpr StatusCode kInvalidOpenMode = -1215;
constexpr StatusCode kFieldTypeInvalid = -1216;
constexpr StatusCode kNoCursorRecord = -1217;
constexpr StatusCode kInvalidEditMode = -1219;
constexpr StatusCode kInvalidEditBuffer = -1221;
constexpr StatusCode kInvalidCriteria = -1222;
constexpr StatusCode kGetFieldFailed = -1223;
constexpr StatusCode kBadOpenMode = -1224;
constexpr StatusCode kOnFirstRecord = -1227;
constexpr StatusCode kOnLastRecord = -1228;
constexpr StatusCode kPositionBeyondCount = -1229;
constexpr StatusCode kPositionInvalid = -1230;
constexpr StatusCode kValueTooLong = -1234;         // no message text
constexpr StatusCode kInvalidName = -1237;          // no message text
constexpr StatusCode kInvalidPasswordText = -1238;  // no message text

// removeSelectionEntry on a set that holds no list.
constexpr StatusCode kNoSelectionList = -1;

}  // namespace quordb
