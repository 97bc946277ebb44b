// The record file guarded for a run: the system's lock on it, taken before
// anything is read, and what an unfinished run left (its journal) put back
// first. A run that changes the file holds the exclusive lock to its end;
// one that only reads it (zeldisas, a dry run) a shared one, so that
// neither reads what another run is changing.
#pragma once

#include "../host/binary_file.h"

// Guards the record file `name` (at host path `path`, open as `records`;
// read-only unless `writer` or `may_write`) for a run that changes it
// (`writer`) or only reads it. A recovery needs a descriptor that may write
// (`records` where `may_write`, else one opened here). What a recovery did
// is said on standard output, or on standard error with `to_stderr`.
// False, with a message, where the run must stop.
bool guard_record_file(BinaryFile& records, const char* name, const char* path, bool writer, bool may_write,
                       bool to_stderr);
