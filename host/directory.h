// Creating a directory.
#pragma once

// Creates one directory at a host path and makes its name durable; false
// if it cannot (it exists, say), leaving none where the name could not be
// made durable.
bool make_directory(const char* path);

// True if files can be made in directory `path` once make_directory has
// been tried on it: it is a directory this process may create files in, or
// it does not exist and its parent is one.
bool directory_usable(const char* path);
