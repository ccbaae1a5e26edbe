// Tundril, the record manager: record files of 1,024-byte nodes holding B-tree indexes,
// checksummed record images and the selection engine. This is its whole public interface, the
// one header that the database layer and the Xtras include: status codes, the platform layer,
// byte order, record files with their creation, open and close, the engine context, record
// definitions and their validation, records and their positioning, the guarded key
// operations, selection with its criteria, and hit texts. The node cache, node I/O, key
// entries, free lists and file I/O stay inside.
#pragma once

#include "byte_order.h"
#include "criteria.h"
#include "definition_validation.h"
#include "engine_context.h"
#include "guarded_key_operations.h"
#include "hit_text.h"
#include "platform.h"
#include "record_definition.h"
#include "record_file.h"
#include "record_file_create.h"
#include "record_file_open.h"
#include "record_operations.h"
#include "selection.h"
#include "status.h"
#include "step_direction.h"
