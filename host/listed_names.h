// What matching DOS names ignoring case needs of a host whose file system
// tells case apart (case_matched_dos_name.cpp): the names in a directory,
// what a path names, and whether a name exists at all.
#pragma once

#include "system.h"

// Calls `add` with each name in directory `dir` ("" the current one),
// "." and ".." among them; false if the directory cannot be read whole.
bool sys_list_names(const char* dir, void (*add)(void* context, const char* name), void* context);

enum class PathKind { Directory, Nothing, Unknown };

// What `path` names, through links: a directory (its identity in `id`),
// nothing that could hold names (no such path, or not a directory), or
// something the process may not look at.
PathKind sys_path_kind(const char* path, FileId& id);

// True if `path` names anything, a link to nothing among them.
bool sys_name_exists(const char* path);
