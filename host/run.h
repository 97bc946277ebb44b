// The start of a run of either program.
#pragma once

// Prepares the process for one run: failed writes are reported where they
// happen instead of ending it, an interrupt removes unfinished files before
// it ends it, and nothing learnt of the file system by an earlier run in
// this process is carried over.
void host_start_run();

// The value of environment variable `name`; null where it is not set.
const char* host_environment(const char* name);

// How many more files the process could open now, up to `most`.
int descriptors_free(int most);
