/*
 * Lists a directory through a callback and tells whether a path is a directory or a name in use.
 */
#include "../listed_names.h"

#include <sys/stat.h>
#include <dirent.h>

#include <cerrno>

bool sys_list_names(const char* dir, void (*add)(void* context, const char* name), void* context)
{
    DIR* d = opendir(*dir ? dir : ".");
    if (!d)
        return false;
    errno = 0;
    while (dirent* e = readdir(d))
        add(context, e->d_name);
    // readdir returns null at the end and on error alike, so only errno, cleared before the loop,
    // tells a whole listing from a broken one.
    const bool whole = errno == 0;
    closedir(d);
    return whole;
}

PathKind sys_path_kind(const char* path, FileId& id)
{
    struct stat st;
    if (stat(*path ? path : ".", &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Nothing : PathKind::Unknown;
    if (!S_ISDIR(st.st_mode))
        return PathKind::Nothing;
    id.device = static_cast<unsigned long long>(st.st_dev);
    id.inode = static_cast<unsigned long long>(st.st_ino);
    return PathKind::Directory;
}

bool sys_name_exists(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}
