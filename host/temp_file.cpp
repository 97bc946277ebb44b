#include "temp_file.h"

#include "dos_name.h"
#include "system.h"

#include <csignal>
#include <cstring>

namespace {

// Temporary files that may exist right now. A name is entered before its
// file is created, so no moment leaves a file the handler would not
// remove. A fixed table: a run has at most a listing and one prompt file
// open.
constexpr int MAX_PENDING = 4;
char pending[MAX_PENDING][HOST_PATH_SIZE];
volatile std::sig_atomic_t pending_used[MAX_PENDING];

extern "C" void remove_pending_and_die(int sig)
{
    for (int i = 0; i < MAX_PENDING; ++i)
        if (pending_used[i])
            sys_remove(pending[i]);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void install_handlers()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    std::signal(SIGINT, remove_pending_and_die);
    std::signal(SIGTERM, remove_pending_and_die);
#ifdef SIGBREAK
    std::signal(SIGBREAK, remove_pending_and_die); // Ctrl-Break on Windows
#endif
}

int free_slot()
{
    for (int i = 0; i < MAX_PENDING; ++i)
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

} // namespace

int create_temp_file(char* temp, const char* real, std::size_t dir_len, int mode)
{
    constexpr std::size_t SUFFIX = 8;
    const char* base = real + dir_len;
    std::size_t base_len = std::strlen(base);
    temp[0] = '\0';
    if (dir_len + 1 + base_len + 1 + SUFFIX + 1 > HOST_PATH_SIZE)
        return -1;
    int slot = free_slot();
    if (slot < 0)
        return -1;
    install_handlers();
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
        int fd = sys_create_exclusive(name, mode);
        if (fd >= 0) {
            std::strcpy(temp, name);
            return fd;
        }
        pending_used[slot] = 0;
        if (!sys_name_taken())
            return -1;
    }
    return -1;
}

void forget_temp_file(const char* temp)
{
    for (int i = 0; i < MAX_PENDING; ++i)
        if (pending_used[i] && std::strcmp(pending[i], temp) == 0)
            pending_used[i] = 0;
}
