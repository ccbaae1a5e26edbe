// Tundril, the record manager: record files of 1,024-byte nodes holding B-tree indexes,
// checksummed record images and the selection engine. This header gathers the public parts.
#pragma once

#include "byte_order.h"
#include "key_codec.h"
#include "platform.h"
#include "record_definition.h"
#include "status.h"
#include "stored_value.h"
