// Creating an output file on a POSIX host: the replaced file's mode is
// kept, and a symbolic link stays a link to the new file.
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

} // namespace

bool output_create(OutputFile& file, const char* path)
{
    if (std::strlen(path) + 1 > sizeof file.path)
        return false;
    std::strcpy(file.path, path);

    struct stat st;
    bool exists = lstat(path, &st) == 0;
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
        file.fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
        return file.fd >= 0;
    }

    const char* slash = std::strrchr(real, '/');
    std::size_t dir_len = slash ? static_cast<std::size_t>(slash - real + 1) : 0;
    mode_t wanted = exists ? (st.st_mode & 07777) : (0666 & ~process_umask());
    file.fd = create_temp_file(file.temp, real, dir_len, static_cast<int>(wanted));
    if (file.fd < 0)
        return false;
    // The umask may have taken bits that the replaced file had.
    if ((wanted & ~process_umask()) != wanted && fchmod(file.fd, wanted) != 0) {
        output_discard(file);
        return false;
    }
    return true;
}
