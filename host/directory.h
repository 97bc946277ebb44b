// Creating a directory.
#pragma once

// Creates one directory at a host path; false if it cannot (it exists, say).
bool make_directory(const char* path);
