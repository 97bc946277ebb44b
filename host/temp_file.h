// Temporary files beside the file they will replace, removed when the run
// is interrupted (SIGINT, SIGTERM) before they are renamed into place.
#pragma once

#include <cstddef>

// Creates a new file exclusively under an unforeseeable name
// "<dir>.<base>.XXXXXXXX" beside `real` (whose first `dir_len` bytes are
// its directory) and writes that name into `temp` (HOST_PATH_SIZE bytes).
// Returns its descriptor, or -1.
int create_temp_file(char* temp, const char* real, std::size_t dir_len, int mode);

// Stops removing `temp` on a signal: it was renamed into place, or removed.
void forget_temp_file(const char* temp);
