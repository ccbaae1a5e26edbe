// Tundril, the record manager: record files of 1,024-byte nodes holding B-tree indexes,
// checksummed record images and the selection engine. This header gathers the public parts.
#pragma once

#include "btree.h"
#include "byte_order.h"
#include "definition_validation.h"
#include "engine_context.h"
#include "file_header.h"
#include "free_lists.h"
#include "index_cursor.h"
#include "key_codec.h"
#include "key_entry.h"
#include "legacy_index_table.h"
#include "node_cache.h"
#include "overflow.h"
#include "platform.h"
#include "record_definition.h"
#include "record_file.h"
#include "record_file_io.h"
#include "record_image.h"
#include "status.h"
#include "stored_value.h"
