// The database layer over the record manager: the catalogue of a database file, the checks
// that guard names, passwords, types and modes, the locale's date settings, date texts and
// date reading. This header gathers the public parts, the table cursor among them; it
// includes only record_manager.h of the layer below.
#pragma once

#include "catalogue.h"
#include "database_status.h"
#include "date_text.h"
#include "dates.h"
#include "descriptor.h"
#include "error_texts.h"
#include "import.h"
#include "intl_settings.h"
#include "password.h"
#include "password_hash.h"
#include "record_manager.h"
#include "schema_checks.h"
#include "scope_guards.h"
#include "structure_copy.h"
#include "structure_text.h"
#include "table_cursor.h"
