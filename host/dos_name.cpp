#include "dos_name.h"

#include <sys/stat.h>
#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// One directory's names, sorted by (lower-case form, name): the first entry
// of a run of equal lower-case forms is the first of them in byte order.
using Entry = std::pair<std::string, std::string>;
using Entries = std::vector<Entry>;

// Directories read for case-insensitive matching, by the host path used to
// reach them ("" is the current directory). Read at most once a run.
std::unordered_map<std::string, Entries>& dir_cache()
{
    static std::unordered_map<std::string, Entries> cache;
    return cache;
}

std::string lower_ascii(const char* s, std::size_t n)
{
    std::string out(s, n);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

const Entries& read_dir(const std::string& dir)
{
    auto& cache = dir_cache();
    auto found = cache.find(dir);
    if (found != cache.end())
        return found->second;
    Entries entries;
    if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::size_t n = std::strlen(e->d_name);
            entries.emplace_back(lower_ascii(e->d_name, n), e->d_name);
        }
        closedir(d);
    }
    std::sort(entries.begin(), entries.end());
    return cache.emplace(dir, std::move(entries)).first->second;
}

// The entry of `dir` that matches `name` ignoring case, or nullptr.
const std::string* match_ignoring_case(const std::string& dir, const char* name, std::size_t n)
{
    const Entries& entries = read_dir(dir);
    std::string key = lower_ascii(name, n);
    auto it = std::lower_bound(entries.begin(), entries.end(), Entry(key, std::string()));
    const std::string* first = nullptr;
    for (; it != entries.end() && it->first == key; ++it) {
        if (it->second.size() == n && std::memcmp(it->second.data(), name, n) == 0)
            return &it->second;
        if (!first)
            first = &it->second;
    }
    return first;
}

bool exists(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool append(char* out, std::size_t size, std::size_t& len, const char* s, std::size_t n)
{
    if (len + n >= size)
        return false;
    std::memcpy(out + len, s, n);
    len += n;
    out[len] = '\0';
    return true;
}

// Builds the host spelling of `name`: drive, separators, trailing dot.
// Components are joined by single slashes; no trailing slash remains.
bool spell_host_path(const char* name, char* out, std::size_t size)
{
    std::size_t len = 0;
    out[0] = '\0';
    char letter = name[0];
    if (((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) && name[1] == ':') {
        char var[] = "ZEL_DRIVE_?";
        var[sizeof var - 2] = static_cast<char>(letter >= 'a' ? letter - 'a' + 'A' : letter);
        const char* root = std::getenv(var);
        if (root && *root) {
            if (!append(out, size, len, root, std::strlen(root)) || !append(out, size, len, "/", 1))
                return false;
        }
        name += 2;
    }
    // The drive's directory and the rest may meet in a doubled separator.
    const char* p = name;
    while (*p) {
        if (is_separator(*p)) {
            if (len == 0 || out[len - 1] != '/')
                if (!append(out, size, len, "/", 1))
                    return false;
            ++p;
            continue;
        }
        const char* start = p;
        while (*p && !is_separator(*p))
            ++p;
        if (!append(out, size, len, start, static_cast<std::size_t>(p - start)))
            return false;
    }
    // Collapse runs of slashes coming from the drive directory itself.
    std::size_t w = 0;
    for (std::size_t r = 0; r < len; ++r)
        if (!(out[r] == '/' && w > 0 && out[w - 1] == '/'))
            out[w++] = out[r];
    len = w;
    if (len > 1 && out[len - 1] == '/')
        --len;
    out[len] = '\0';

    const char* last = std::strrchr(out, '/');
    last = last ? last + 1 : out;
    std::size_t last_len = std::strlen(last);
    bool dots_only = std::strcmp(last, ".") == 0 || std::strcmp(last, "..") == 0;
    if (last_len > 0 && last[last_len - 1] == '.' && !dots_only)
        out[--len] = '\0';
    return len > 0;
}

} // namespace

bool map_dos_name(const char* name, char* path, std::size_t size)
{
    char spelled[HOST_PATH_SIZE];
    if (!spell_host_path(name, spelled, sizeof spelled))
        return false;
    if (exists(spelled)) {
        if (std::strlen(spelled) >= size)
            return false;
        std::strcpy(path, spelled);
        return true;
    }
    // Walk the components; the first one that matches nothing, even
    // ignoring case, and all after it are kept as spelled.
    std::size_t len = 0;
    path[0] = '\0';
    const char* p = spelled;
    if (*p == '/') {
        if (!append(path, size, len, "/", 1))
            return false;
        ++p;
    }
    bool matching = true;
    while (*p) {
        const char* start = p;
        while (*p && *p != '/')
            ++p;
        std::size_t n = static_cast<std::size_t>(p - start);
        std::string dir(path, len);
        if (len > 0 && path[len - 1] != '/' && !append(path, size, len, "/", 1))
            return false;
        std::size_t before = len;
        if (!append(path, size, len, start, n))
            return false;
        if (matching && !exists(path)) {
            const std::string* found = match_ignoring_case(dir, start, n);
            if (found) {
                len = before;
                path[len] = '\0';
                if (!append(path, size, len, found->data(), found->size()))
                    return false;
            } else {
                matching = false;
            }
        }
        if (*p == '/')
            ++p;
    }
    return true;
}

void note_created_file(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    std::string dir;
    const char* name = path;
    if (slash) {
        dir.assign(path, slash == path ? 1 : static_cast<std::size_t>(slash - path));
        name = slash + 1;
    }
    auto& cache = dir_cache();
    auto found = cache.find(dir);
    if (found == cache.end())
        return;
    Entries& entries = found->second;
    Entry entry(lower_ascii(name, std::strlen(name)), name);
    auto it = std::lower_bound(entries.begin(), entries.end(), entry);
    if (it == entries.end() || *it != entry)
        entries.insert(it, std::move(entry));
}
