#include "output_file.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Temporary files that exist right now, for removal on SIGINT and SIGTERM.
// A fixed table: a run has at most a listing and one prompt file open.
constexpr int MAX_PENDING = 4;
char pending[MAX_PENDING][HOST_PATH_SIZE];
volatile sig_atomic_t pending_used[MAX_PENDING];

extern "C" void remove_pending_and_die(int sig)
{
    for (int i = 0; i < MAX_PENDING; ++i)
        if (pending_used[i])
            unlink(pending[i]);
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_handlers()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = remove_pending_and_die;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int remember_pending(const char* temp)
{
    for (int i = 0; i < MAX_PENDING; ++i) {
        if (!pending_used[i]) {
            std::strcpy(pending[i], temp);
            pending_used[i] = 1;
            return i;
        }
    }
    return -1;
}

void forget_pending(const char* temp)
{
    for (int i = 0; i < MAX_PENDING; ++i)
        if (pending_used[i] && std::strcmp(pending[i], temp) == 0)
            pending_used[i] = 0;
}

mode_t new_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool close_checked(int& fd)
{
    int rc = close(fd);
    fd = -1;
    return rc == 0;
}

} // namespace

bool output_create(OutputFile& file, const char* path)
{
    if (std::strlen(path) + 1 > sizeof file.path)
        return false;
    std::strcpy(file.path, path);

    struct stat st;
    bool exists = stat(path, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode))
            return false;
        file.direct = true;
        file.fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
        return file.fd >= 0;
    }

    // Replace the file a symbolic link names, so the link stays.
    char target[HOST_PATH_SIZE];
    const char* real = path;
    struct stat link;
    if (exists && lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
        if (!realpath(path, target))
            return false;
        real = target;
        std::strcpy(file.path, target);
    }

    const char* slash = std::strrchr(real, '/');
    std::size_t dir_len = slash ? static_cast<std::size_t>(slash - real + 1) : 0;
    const char* base = real + dir_len;
    static const char suffix[] = ".XXXXXX";
    if (dir_len + 2 + std::strlen(base) + sizeof suffix > sizeof file.temp)
        return false;
    std::memcpy(file.temp, real, dir_len);
    file.temp[dir_len] = '\0';
    std::strcat(file.temp, ".");
    std::strcat(file.temp, base);
    std::strcat(file.temp, suffix);

    install_handlers();
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &old);
    file.fd = mkostemp(file.temp, O_CLOEXEC);
    int slot = file.fd >= 0 ? remember_pending(file.temp) : -1;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (file.fd < 0)
        return false;
    if (slot < 0 || fchmod(file.fd, exists ? (st.st_mode & 07777) : new_file_mode()) != 0) {
        output_discard(file);
        return false;
    }
    return true;
}

bool output_write(OutputFile& file, const void* data, std::size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t done = write(file.fd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

bool output_commit(OutputFile& file)
{
    if (file.fd < 0)
        return false;
    if (file.direct)
        return close_checked(file.fd);
    if (!close_checked(file.fd) || rename(file.temp, file.path) != 0) {
        output_discard(file);
        return false;
    }
    forget_pending(file.temp);
    file.temp[0] = '\0';
    note_created_file(file.path);
    return true;
}

void output_discard(OutputFile& file)
{
    if (file.fd >= 0)
        close(file.fd);
    file.fd = -1;
    if (!file.direct && file.temp[0]) {
        unlink(file.temp);
        forget_pending(file.temp);
        file.temp[0] = '\0';
    }
}

OutputFile::~OutputFile()
{
    output_discard(*this);
}
