// Tundril, the record manager: record files of 1,024-byte nodes holding B-tree indexes,
// checksummed record images and the selection engine. This header gathers the public parts.
#pragma once

#include "byte_order.h"
#include "platform.h"
#include "status.h"
