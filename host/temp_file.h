// Temporary files beside the file they will replace. Where the host can,
// a temporary file has no name until it is complete, so that a run killed
// in the middle leaves nothing; a named one is removed when the run is
// interrupted (temp_files_interrupted) before it is renamed into place.
#pragma once

#include <cstddef>

// How many named temporary files may exist at once: a run has at most a
// listing, or a batch of prompt files and one being written, open at once.
constexpr int TEMP_FILES_MAX = 258;

// Creates the new file that will replace `real` (whose first `dir_len`
// bytes are its directory). Unnamed where the host can (`temp` is then
// ""), else created exclusively under an unforeseeable name
// "<dir>.<base>.XXXXXXXX", written into `temp` (HOST_PATH_SIZE bytes).
// Returns its descriptor, or -1.
int create_temp_file(char* temp, const char* real, std::size_t dir_len, int mode);

// Gives an unnamed temporary file its unforeseeable name beside `real`,
// written into `temp`; false on failure.
bool name_temp_file(int fd, char* temp, const char* real, std::size_t dir_len);

// Stops removing `temp` on an interrupt: it was renamed into place, or removed.
void forget_temp_file(const char* temp);

// Removes every named temporary file; what an interrupt runs.
void temp_files_interrupted();
