#include "temp_file.h"

#include "dos_name.h"
#include "system.h"

#include <csignal>
#include <cstring>

namespace {

// Temporary files that may exist under a name right now. A name is
// entered before its file is created, so no moment leaves a file the
// interrupt would not remove.
char pending[TEMP_FILES_MAX][HOST_PATH_SIZE];
volatile std::sig_atomic_t pending_used[TEMP_FILES_MAX];

constexpr std::size_t SUFFIX = 8;
// The longest name a directory entry may have on the usual file systems;
// a long file's temporary name takes only as much of it as fits.
constexpr std::size_t NAME_LIMIT = 255;

int free_slot()
{
    for (int i = 0; i < TEMP_FILES_MAX; ++i)
        if (!pending_used[i])
            return i;
    return -1;
}

// Random letters, from a generator seeded once from the system's random
// source, so that no name can be foreseen.
void random_suffix(char* out, std::size_t n)
{
    static unsigned long long state = sys_random_seed();
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // splitmix64
    state += 0x9E3779B97F4A7C15ULL;
    unsigned long long z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    for (std::size_t i = 0; i < n; ++i, z /= sizeof letters - 1)
        out[i] = letters[z % (sizeof letters - 1)];
}

// Calls `make` (which returns false, with sys_name_taken() telling why,
// when it cannot) under fresh names "<dir>.<base>.XXXXXXXX" beside `real`
// until one is free. Each name is registered for removal before `make`
// can create it. The name that worked ends up in `temp`.
template <typename Make>
bool under_fresh_name(char* temp, const char* real, std::size_t dir_len, Make make)
{
    const char* base = real + dir_len;
    std::size_t base_len = std::strlen(base);
    if (base_len > NAME_LIMIT - 1 - 1 - SUFFIX)
        base_len = NAME_LIMIT - 1 - 1 - SUFFIX;
    temp[0] = '\0';
    if (dir_len + 1 + base_len + 1 + SUFFIX + 1 > HOST_PATH_SIZE)
        return false;
    int slot = free_slot();
    if (slot < 0)
        return false;
    char name[HOST_PATH_SIZE];
    std::memcpy(name, real, dir_len);
    name[dir_len] = '.';
    std::memcpy(name + dir_len + 1, base, base_len);
    char* suffix = name + dir_len + 1 + base_len;
    *suffix++ = '.';
    suffix[SUFFIX] = '\0';
    for (int attempt = 0; attempt < 100; ++attempt) {
        random_suffix(suffix, SUFFIX);
        pending_used[slot] = 0;
        std::strcpy(pending[slot], name);
        pending_used[slot] = 1;
        if (make(name)) {
            std::strcpy(temp, name);
            return true;
        }
        pending_used[slot] = 0;
        if (!sys_name_taken())
            return false;
    }
    return false;
}

} // namespace

int create_temp_file(char* temp, const char* real, std::size_t dir_len, int mode)
{
    temp[0] = '\0';
    char dir[HOST_PATH_SIZE];
    if (dir_len >= sizeof dir)
        return -1;
    std::memcpy(dir, real, dir_len);
    dir[dir_len] = '\0';
    int fd = sys_create_unnamed(dir, mode);
    if (fd >= 0)
        return fd;
    under_fresh_name(temp, real, dir_len, [&](const char* name) {
        fd = sys_create_exclusive(name, mode);
        return fd >= 0;
    });
    return fd;
}

bool name_temp_file(int fd, char* temp, const char* real, std::size_t dir_len)
{
    return under_fresh_name(temp, real, dir_len, [&](const char* name) { return sys_link_unnamed(fd, name); });
}

void forget_temp_file(const char* temp)
{
    for (int i = 0; i < TEMP_FILES_MAX; ++i)
        if (pending_used[i] && std::strcmp(pending[i], temp) == 0)
            pending_used[i] = 0;
}

void temp_files_interrupted()
{
    for (int i = 0; i < TEMP_FILES_MAX; ++i)
        if (pending_used[i])
            sys_remove(pending[i]);
}
