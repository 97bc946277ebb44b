#include "../output_file.h"
#include "../system.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Temporary files that may exist right now, for removal on SIGINT and
// SIGTERM. A name is entered before its file is created, so no moment
// leaves a file the handler would not remove. A fixed table: a run has at
// most a listing and one prompt file open.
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

int free_slot()
{
    for (int i = 0; i < MAX_PENDING; ++i)
        if (!pending_used[i])
            return i;
    return -1;
}

void forget_pending(const char* temp)
{
    for (int i = 0; i < MAX_PENDING; ++i)
        if (pending_used[i] && std::strcmp(pending[i], temp) == 0)
            pending_used[i] = 0;
}

mode_t process_umask()
{
    static mode_t mask = [] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

// Random letters for temporary names, from a generator seeded once from
// the system's random source, so that no name can be foreseen.
void random_suffix(char* out, std::size_t n)
{
    static std::uint64_t state = [] {
        std::uint64_t seed = 0;
        if (getentropy(&seed, sizeof seed) != 0)
            seed = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15ULL ^
                   static_cast<std::uint64_t>(time(nullptr));
        return seed;
    }();
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // splitmix64
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    for (std::size_t i = 0; i < n; ++i, z /= sizeof letters - 1)
        out[i] = letters[z % (sizeof letters - 1)];
}

// Creates a new file exclusively under a fresh name `<dir>.<base>.XXXXXXXX`
// in `temp`, with `mode`; the name is in the signal handler's table while
// the file exists.
int create_temp(char* temp, std::size_t dir_len, const char* real, mode_t mode)
{
    constexpr std::size_t SUFFIX = 8;
    const char* base = real + dir_len;
    std::size_t base_len = std::strlen(base);
    if (dir_len + 1 + base_len + 1 + SUFFIX + 1 > HOST_PATH_SIZE)
        return -1;
    int slot = free_slot();
    if (slot < 0)
        return -1;
    install_handlers();
    std::memcpy(temp, real, dir_len);
    temp[dir_len] = '.';
    std::memcpy(temp + dir_len + 1, base, base_len);
    char* suffix = temp + dir_len + 1 + base_len;
    *suffix++ = '.';
    suffix[SUFFIX] = '\0';
    for (int attempt = 0; attempt < 100; ++attempt) {
        random_suffix(suffix, SUFFIX);
        pending_used[slot] = 0;
        std::strcpy(pending[slot], temp);
        pending_used[slot] = 1;
        int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        pending_used[slot] = 0;
        if (errno != EEXIST)
            return -1;
    }
    return -1;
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
    file.fd = create_temp(file.temp, dir_len, real, wanted);
    if (file.fd < 0) {
        file.temp[0] = '\0';
        return false;
    }
    // The umask may have taken bits that the replaced file had.
    if ((wanted & ~process_umask()) != wanted && fchmod(file.fd, wanted) != 0) {
        output_discard(file);
        return false;
    }
    return true;
}

bool output_write(OutputFile& file, const void* data, std::size_t n)
{
    return sys_write_all(file.fd, data, n);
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
