// Creating an output file on a POSIX host: the replaced file's permission
// bits and, where the process may, its owner are kept, and a symbolic link
// stays a link to the new file.
#include "../output_file.h"
#include "../system.h"
#include "../temp_file.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

mode_t process_umask()
{
    static mode_t mask = [] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

bool kept(const OutputRules& rules, const struct stat& st)
{
    for (std::size_t i = 0; i < rules.keep_count; ++i)
        if (rules.keep[i].device == static_cast<unsigned long long>(st.st_dev) &&
            rules.keep[i].inode == static_cast<unsigned long long>(st.st_ino))
            return true;
    return false;
}

// True if the rules refuse the entry `st` describes (from lstat).
bool refused(const OutputRules& rules, const struct stat& st)
{
    return S_ISDIR(st.st_mode) || (rules.regular_only && (!S_ISREG(st.st_mode) || kept(rules, st)));
}

} // namespace

bool output_allowed(const char* path, const OutputRules& rules)
{
    struct stat st;
    return lstat(path, &st) != 0 || !refused(rules, st);
}

bool output_create(OutputFile& file, const char* path, const OutputRules& rules)
{
    if (std::strlen(path) + 1 > sizeof file.path)
        return false;
    std::strcpy(file.path, path);

    struct stat st;
    bool exists = lstat(path, &st) == 0;
    if (exists && refused(rules, st))
        return false;
    // Replace the file a symbolic link names, so the link stays.
    char target[HOST_PATH_SIZE];
    const char* real = path;
    if (exists && S_ISLNK(st.st_mode)) {
        exists = stat(path, &st) == 0;
        if (exists && S_ISREG(st.st_mode)) {
            if (!realpath(path, target))
                return false;
            real = target;
            std::strcpy(file.path, target);
        }
    }
    if (exists && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode))
            return false;
        file.direct = true;
        // Never wait: a FIFO with no reader fails at once instead of
        // hanging the run; then writes wait as usual.
        file.fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (file.fd < 0)
            return false;
        int flags = fcntl(file.fd, F_GETFL);
        return flags != -1 && fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    }

    const char* slash = std::strrchr(real, '/');
    file.dir_len = slash ? static_cast<std::size_t>(slash - real + 1) : 0;
    file.replaces = exists;
    // Only the permission bits: a set-user-ID bit planted on the old file
    // must not reach a file that this process (root, say) owns.
    mode_t wanted = exists ? (st.st_mode & 0777) : (0666 & ~process_umask());
    file.fd = create_temp_file(file.temp, real, file.dir_len, static_cast<int>(wanted));
    if (file.fd < 0)
        return false;
    // The old owner and group where the process may give them, as sed -i
    // does; otherwise the new file is the caller's.
    static const uid_t uid = geteuid();
    static const gid_t gid = getegid();
    if (exists && (st.st_uid != uid || st.st_gid != gid) && fchown(file.fd, st.st_uid, st.st_gid) != 0)
        (void)!fchown(file.fd, static_cast<uid_t>(-1), st.st_gid);
    // The umask may have taken bits that the replaced file had.
    if ((wanted & ~process_umask()) != wanted && fchmod(file.fd, wanted) != 0) {
        output_discard(file);
        return false;
    }
    return true;
}
