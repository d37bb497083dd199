// The Python-side mechanisms every module binding shares, one file each:
//   compat.h     the C API of 3.11 to 3.15, one spelling
//   object.h     owned references, the one failure channel and its boundary, calls
//   operations.h the interpreter's operators, for rules run on objects the core does not serve
//   arguments.h  signatures: parameter tables that parse and check calls
//   text.h       str <-> UTF-8 with "surrogatepass"
//   guard.h      module exceptions, the guarded block
//   late_name.h  names looked up at call time with a native path for the original
//   salts.h      salts read from a caller's dict, held while in use
//   salt_checks.h  a strict rule's checks (the core's salt tables): admitted, or refused
//   parts.h      values of a hashed text that are not text, held, and the interpreter's join
//   secret.h     verifications in constant time, str objects that hold a secret
//   logging.h    the module logger
//   gil.h        releasing the GIL around long native work; the thread ended meanwhile
//   module.h     per-module state, multi-phase initialisation, method tables
//   plain_class.h  classes that behave as plain Python classes
//   application.h  the application's own modules: the hint a failed import of one carries
//
// Every helper is used with the GIL held, except inside `without_gil`'s work.
#pragma once

#include "arguments.h"
#include "gil.h"
#include "guard.h"
#include "late_name.h"
#include "logging.h"
#include "module.h"
#include "object.h"
#include "operations.h"
#include "parts.h"
#include "plain_class.h"
#include "salts.h"
#include "secret.h"
#include "text.h"
