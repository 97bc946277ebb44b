// Start-up steps both programs share.
#pragma once

#include "../host/console.h"
#include "../host/dos_name.h"
#include "messages.h"

// Prints the usage line and the example line.
void print_usage(const char* usage, const char* example);

// True if none of the `count` names is empty; otherwise prints "Empty
// name given for" the first empty one's label (as the usage line names it).
bool names_given(char* const* names, const char* const* labels, int count);

// Maps a name from the command line to a host path (in `path`, of
// HOST_PATH_SIZE bytes) and opens it with `open`; on failure prints
// "Could not open file" with `shown`, the name as seen from where the
// command was typed.
template <typename Handle>
bool open_named(const char* name, const char* shown, char* path, Handle& handle, bool (*open)(Handle&, const char*))
{
    if (map_dos_name(name, path, HOST_PATH_SIZE) && open(handle, path))
        return true;
    console_print(MSG_COULD_NOT_OPEN, shown);
    return false;
}
