// Target-system file names on this host.
//
// A name such as "C:\ZEL\PROMPT\prm12." names a host path: the drive letter
// becomes $ZEL_DRIVE_C (or is dropped), backslashes separate components, a
// trailing dot means an empty extension, and each component that does not
// exist as spelled is matched against its directory ignoring ASCII case.
#pragma once

#include <cstddef>

constexpr std::size_t HOST_PATH_SIZE = 4096;

// Writes the host path for `name` into `path`; false if it does not fit.
bool map_dos_name(const char* name, char* path, std::size_t size);

// Tells the name matching that `path` (a mapped host path) now exists, so
// a directory read earlier in the run stays true.
void note_created_file(const char* path);

// Tells the name matching that the run made directory `path` (a mapped
// host path): it holds no name yet, so it need not be read.
void note_created_directory(const char* path);

// Forgets every directory read so far; a run starts with this, so nothing
// is carried from one run to the next.
void forget_names();
