#include "directory.h"

#include "dos_name.h"
#include "system.h"

#include <cstring>

namespace {

// The directory part of `path`, its last part taken off, into `parent`.
void parent_of(const char* path, char* parent)
{
    std::size_t n = std::strlen(path);
    while (n > 0 && path[n - 1] != '/' && path[n - 1] != '\\')
        --n;
    std::memcpy(parent, path, n);
    parent[n] = '\0';
}

} // namespace

DirectoryState directory_state(const char* path)
{
    if (sys_may_create_in(path))
        return sys_may_open_directory(path) ? DirectoryState::Usable : DirectoryState::NotListable;
    FileId id;
    if (sys_file_id(path, id))
        return sys_is_directory(path) ? DirectoryState::NotWritable : DirectoryState::NotADirectory;
    if (sys_is_dangling_link(path))
        return DirectoryState::DanglingLink;
    char parent[HOST_PATH_SIZE];
    parent_of(path, parent);
    if (sys_may_create_in(parent))
        return DirectoryState::Creatable;
    return *parent && !sys_file_id(parent, id) ? DirectoryState::ParentMissing : DirectoryState::ParentNotWritable;
}

bool make_directory(const char* path)
{
    if (!sys_make_directory(path))
        return false;
    // Files in it are referred to only once they are durable, and so must
    // the directory be: its name is in its parent. One whose name cannot
    // be made durable is taken back, so that nothing comes to refer to it.
    char parent[HOST_PATH_SIZE];
    parent_of(path, parent);
    if (!sys_sync_directory(parent)) {
        sys_remove_directory(path);
        return false;
    }
    note_created_directory(path);
    return true;
}

bool enter_directory(const char* path)
{
    if (!sys_change_directory(path))
        return false;
    forget_names();
    return true;
}

bool is_current_directory(const char* path)
{
    return sys_same_file(path, ".");
}
