// Where a record file's prompt files are looked for. A relative prompt
// reference is read from the current directory, as the DOS system reads
// it there; a record file named with a directory part may stand elsewhere,
// and its references then name files beside another directory's records.
#pragma once

#include "../host/binary_file.h"
#include "../host/dos_name.h"

struct RecordPlace {
    // The record file's directory as given (a DOS name), as -C would take
    // it; empty where the record file stands in the current directory.
    // Set by find_record_place.
    char directory[HOST_PATH_SIZE];
};

// Finds where the record file named `name` (host path `path`) stands.
void find_record_place(RecordPlace& place, const char* name, const char* path);

// True if the DOS name `name` is read from the current directory: it has
// no drive letter and does not start with a separator.
bool is_relative_name(const char* name);

// True if a record the listing shows holds a prompt reference to a
// relative name; false at the end or on a read error.
bool holds_relative_reference(BinaryFile& records);
