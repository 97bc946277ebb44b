// Creating a directory, and running in one.
#pragma once

// Creates one directory at a host path and makes its name durable; false
// if it cannot (it exists, say), leaving none where the name could not be
// made durable.
bool make_directory(const char* path);

// What directory `path` is for making files in it.
enum class DirectoryState {
    Usable,             // a directory this process may create files in
    NotListable,        // one it may create files in but not open, to make their names durable
    DanglingLink,       // a symbolic link to nothing: no directory can be made there
    Creatable,          // not there, but its parent is such a directory
    NotADirectory,      // something else stands there
    NotWritable,        // a directory, but this process may not create files in it
    ParentMissing,      // not there, nor is its parent
    ParentNotWritable,  // not there, and its parent takes no new names
};

DirectoryState directory_state(const char* path);

// Makes directory `path` (a host path) the current one, as if the program
// had been started there; false if it cannot be entered. Names read
// before are forgotten, as they were read from the directory left.
bool enter_directory(const char* path);

// True if `path` (a host path) is the current directory.
bool is_current_directory(const char* path);
