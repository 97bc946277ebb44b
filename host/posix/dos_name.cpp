#include "../dos_name.h"

#include <sys/stat.h>
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Orders names by their lower-case form, then by their bytes: the first of
// a run of names equal but for case is the first of them in byte order.
int compare_names(std::string_view a, std::string_view b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(lower_ascii(a[i]));
        unsigned char y = static_cast<unsigned char>(lower_ascii(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    int bytes = a.compare(b);
    return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i]))
            return false;
    return true;
}

// One directory's names, compactly: the names end to end, each followed
// by a zero byte, and their offsets in the order of compare_names.
struct Listing {
    std::string names;
    std::vector<std::uint32_t> order;

    std::string_view at(std::uint32_t offset) const { return names.c_str() + offset; }
};

// What the run has learnt of the file system: directories read for
// matching ignoring case, by the host path used to reach them ("" is the
// current directory), and directory names already resolved.
struct Cache {
    std::unordered_map<std::string, Listing> listings;
    std::unordered_map<std::string, std::string> resolved_dirs;
};

Cache& cache()
{
    static Cache c;
    return c;
}

void insert_sorted(Listing& listing, std::string_view name)
{
    auto pos = std::lower_bound(listing.order.begin(), listing.order.end(), name,
                                [&](std::uint32_t offset, std::string_view key) {
                                    return compare_names(listing.at(offset), key) < 0;
                                });
    if (pos != listing.order.end() && listing.at(*pos) == name)
        return;
    auto offset = static_cast<std::uint32_t>(listing.names.size());
    listing.names.append(name.data(), name.size());
    listing.names.push_back('\0');
    listing.order.insert(pos, offset);
}

const Listing& read_listing(const std::string& dir)
{
    Listing listing;
    if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
        while (dirent* e = readdir(d)) {
            listing.order.push_back(static_cast<std::uint32_t>(listing.names.size()));
            listing.names.append(e->d_name);
            listing.names.push_back('\0');
        }
        closedir(d);
    }
    std::sort(listing.order.begin(), listing.order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return compare_names(listing.at(a), listing.at(b)) < 0;
    });
    return cache().listings[dir] = std::move(listing);
}

// The entry that `name` names: the exact name first, else the first that
// matches ignoring case; empty if none does.
std::string_view look_up(const Listing& listing, std::string_view name)
{
    auto first = std::partition_point(listing.order.begin(), listing.order.end(), [&](std::uint32_t offset) {
        std::string_view entry = listing.at(offset);
        return !equal_ignoring_case(entry, name) && compare_names(entry, name) < 0;
    });
    std::string_view found;
    for (auto it = first; it != listing.order.end() && equal_ignoring_case(listing.at(*it), name); ++it) {
        if (listing.at(*it) == name)
            return name;
        if (found.empty())
            found = listing.at(*it);
    }
    return found;
}

std::string join(const std::string& dir, std::string_view name)
{
    std::string path = dir;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path.append(name.data(), name.size());
    return path;
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The entry of directory `dir` for `name`, read from the directory only
// where the exact name does not exist; empty if nothing matches.
std::string_view match_entry(const std::string& dir, std::string_view name)
{
    Cache& c = cache();
    auto found = c.listings.find(dir);
    if (found != c.listings.end())
        return look_up(found->second, name);
    if (exists(join(dir, name)))
        return name;
    return look_up(read_listing(dir), name);
}

// The host path of a directory spelled with single slashes. Components
// that match nothing, and all after them, stay as spelled.
const std::string& resolve_dir(const std::string& spelled)
{
    Cache& c = cache();
    auto found = c.resolved_dirs.find(spelled);
    if (found != c.resolved_dirs.end())
        return found->second;
    std::string dir = !spelled.empty() && spelled[0] == '/' ? "/" : "";
    std::size_t pos = dir.size();
    bool matching = true;
    while (pos < spelled.size()) {
        std::size_t end = spelled.find('/', pos);
        if (end == std::string::npos)
            end = spelled.size();
        std::string_view name(spelled.data() + pos, end - pos);
        std::string_view entry = matching ? match_entry(dir, name) : std::string_view();
        matching = !entry.empty();
        dir = join(dir, matching ? entry : name);
        pos = end + 1;
    }
    return c.resolved_dirs[spelled] = dir;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Builds the host spelling of `name`: drive, separators, trailing dot.
// Components are joined by single slashes; no trailing slash remains.
bool spell_host_path(const char* name, std::string& out)
{
    out.clear();
    char letter = name[0];
    if (((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) && name[1] == ':') {
        char var[] = "ZEL_DRIVE_?";
        var[sizeof var - 2] = static_cast<char>(letter >= 'a' ? letter - 'a' + 'A' : letter);
        const char* root = std::getenv(var);
        if (root && *root)
            out = std::string(root) + "/";
        name += 2;
    }
    for (const char* p = name; *p; ++p)
        out += is_separator(*p) ? '/' : *p;
    // Collapse runs of slashes, the drive's directory and the rest may meet in one.
    std::size_t w = 0;
    for (std::size_t r = 0; r < out.size(); ++r)
        if (!(out[r] == '/' && w > 0 && out[w - 1] == '/'))
            out[w++] = out[r];
    out.resize(w);
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();

    std::size_t slash = out.rfind('/');
    std::string_view last = std::string_view(out).substr(slash == std::string::npos ? 0 : slash + 1);
    if (!last.empty() && last.back() == '.' && last != "." && last != "..")
        out.pop_back();
    return !out.empty();
}

} // namespace

bool map_dos_name(const char* name, char* path, std::size_t size)
{
    std::string spelled;
    if (!spell_host_path(name, spelled))
        return false;
    std::string mapped;
    if (spelled == "/") {
        mapped = spelled;
    } else {
        std::size_t slash = spelled.rfind('/');
        std::string parent = slash == std::string::npos ? "" : slash == 0 ? "/" : spelled.substr(0, slash);
        std::string_view last = std::string_view(spelled).substr(slash == std::string::npos ? 0 : slash + 1);
        const std::string& dir = resolve_dir(parent);
        std::string_view entry = match_entry(dir, last);
        mapped = join(dir, entry.empty() ? last : entry);
    }
    if (mapped.size() >= size)
        return false;
    std::memcpy(path, mapped.c_str(), mapped.size() + 1);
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
    Cache& c = cache();
    auto found = c.listings.find(dir);
    if (found != c.listings.end())
        insert_sorted(found->second, name);
}

void forget_names()
{
    cache().listings.clear();
    cache().resolved_dirs.clear();
}
