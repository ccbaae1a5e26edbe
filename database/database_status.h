// Status codes of the database layer and the database Xtra (-1201 to -1241). Their texts,
// where they have one, live in the message table resource.
#pragma once

#include "record_manager.h"

namespace quordb {

using tundril::StatusCode;

constexpr StatusCode kInvalidDataType = -1213;
constexpr StatusCode kInvalidName = -1237;          // no message text
constexpr StatusCode kInvalidPasswordText = -1238;  // no message text

}  // namespace quordb
