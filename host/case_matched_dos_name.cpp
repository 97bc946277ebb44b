// DOS names on a file system that tells case apart: each component that
// does not exist as spelled is matched against its directory's names.
#include "ascii_case.h"
#include "dos_name.h"
#include "listed_names.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i]))
            return false;
    return true;
}

// The hash of a name's lower-case form: names equal but for case share it.
std::uint32_t folded_hash(std::string_view name)
{
    std::uint32_t h = 2166136261u;
    for (char c : name)
        h = (h ^ static_cast<unsigned char>(lower_ascii(c))) * 16777619u;
    return h;
}

// One directory's names, compactly: the names end to end, each followed
// by a zero byte, and a table of their offsets (plus one; 0 is a free
// slot) placed by folded_hash, open addressing, at most three quarters full.
struct Listing {
    std::string names;
    std::vector<std::uint32_t> slots;
    std::size_t count = 0;

    std::string_view at(std::uint32_t slot) const { return names.c_str() + (slot - 1); }
};

// Puts the name of `slot` (its offset plus one) in the table, which has room.
void place(Listing& listing, std::uint32_t slot)
{
    const std::size_t mask = listing.slots.size() - 1;
    std::size_t i = folded_hash(listing.at(slot)) & mask;
    while (listing.slots[i])
        i = (i + 1) & mask;
    listing.slots[i] = slot;
}

// Makes the table the smallest that holds every name: built once a
// directory is read, and again only where names the run adds overfill it.
void index_names(Listing& listing)
{
    std::size_t size = 16;
    while (listing.count * 4 > size * 3)
        size *= 2;
    listing.slots.assign(size, 0);
    for (std::size_t at = 0; at < listing.names.size(); at += std::strlen(listing.names.c_str() + at) + 1)
        place(listing, static_cast<std::uint32_t>(at + 1));
}

// Appends `name` to the names, not yet to the table.
std::uint32_t append_name(Listing& listing, std::string_view name)
{
    const auto offset = static_cast<std::uint32_t>(listing.names.size());
    listing.names.append(name.data(), name.size());
    listing.names.push_back('\0');
    ++listing.count;
    return offset;
}

// A few names as matched, by the name as given: a run asks for a
// record's prompt file again and again, mostly soon after. A fixed number
// of short names, so that a run over thousands of names holds no more;
// forgotten wherever the run makes a name: all at once, as a slot holds a
// name only while it has the memo's generation.
constexpr std::size_t MEMO_SLOTS = 64;
struct NameMemo {
    struct Slot {
        char name[96];
        char path[160];
        unsigned long long generation = 0;
    };
    Slot slots[MEMO_SLOTS];
    unsigned long long generation = 1;
};

// The slot a name takes; names equal but for case share it.
NameMemo::Slot& memo_slot(NameMemo& memo, const char* name)
{
    return memo.slots[folded_hash(name) % MEMO_SLOTS];
}

void memo_keep(NameMemo& memo, const char* name, const char* path)
{
    NameMemo::Slot& slot = memo_slot(memo, name);
    const std::size_t n = std::strlen(name), m = std::strlen(path);
    if (n >= sizeof slot.name || m >= sizeof slot.path)
        return;
    std::memcpy(slot.name, name, n + 1);
    std::memcpy(slot.path, path, m + 1);
    slot.generation = memo.generation;
}

void memo_forget(NameMemo& memo)
{
    ++memo.generation;
}

// What the run has learnt of the file system. Directories read for
// matching ignoring case are kept by what they are (device and inode), so
// that each is read once however it is spelled; the host paths used to
// reach them ("" is the current directory) only point at those listings.
// A directory that cannot be listed is kept as such: no name in it can be
// matched.
struct FileIdHash {
    std::size_t operator()(const FileId& id) const { return std::hash<unsigned long long>()(id.inode * 31 + id.device); }
};
struct Cache {
    std::unordered_map<FileId, Listing, FileIdHash> listings;
    std::unordered_map<std::string, Listing*> by_path;  // nullptr: cannot be listed
    std::unordered_map<std::string, std::string> resolved_dirs;
    NameMemo memo;
};

// What a directory that does not exist holds.
Listing nothing;

Cache& cache()
{
    static Cache c;
    return c;
}

const char* dir_argument(const std::string& dir)
{
    return dir.empty() ? "." : dir.c_str();
}

// Reads a directory's names into `listing`; false if it cannot be read whole.
bool read_listing(const std::string& dir, Listing& listing)
{
    const bool whole = sys_list_names(
        dir.c_str(), [](void* context, const char* name) { append_name(*static_cast<Listing*>(context), name); },
        &listing);
    index_names(listing);
    return whole;
}

// The listing of directory `dir`, read once for each directory that it
// is; empty where there is no such directory, nullptr if it cannot be listed.
Listing* listing_of(const std::string& dir)
{
    Cache& c = cache();
    auto known = c.by_path.find(dir);
    if (known != c.by_path.end())
        return known->second;
    Listing* result = nullptr;
    FileId id;
    const PathKind kind = sys_path_kind(dir.c_str(), id);
    if (kind == PathKind::Nothing) {
        result = &nothing;
    } else if (kind == PathKind::Directory) {
        auto found = c.listings.find(id);
        if (found != c.listings.end()) {
            result = &found->second;
        } else {
            Listing listing;
            if (read_listing(dir, listing))
                result = &(c.listings[id] = std::move(listing));
        }
    }
    return c.by_path[dir] = result;
}

// The entry that `name` names: the exact name first, else the first in
// byte order of those that match ignoring case; empty if none does.
std::string_view look_up(const Listing& listing, std::string_view name)
{
    if (listing.slots.empty())
        return {};
    const std::size_t mask = listing.slots.size() - 1;
    std::string_view found;
    for (std::size_t i = folded_hash(name) & mask; listing.slots[i]; i = (i + 1) & mask) {
        std::string_view entry = listing.at(listing.slots[i]);
        if (!equal_ignoring_case(entry, name))
            continue;
        if (entry == name)
            return name;
        if (found.empty() || entry < found)
            found = entry;
    }
    return found;
}

// Adds `name` to the listing unless it holds it already.
void insert_name(Listing& listing, std::string_view name)
{
    if (look_up(listing, name) == name)
        return;
    const std::uint32_t offset = append_name(listing, name);
    if (listing.count * 4 > listing.slots.size() * 3)
        index_names(listing);
    else
        place(listing, offset + 1);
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
    return sys_name_exists(path.c_str());
}

enum class Match { Found, None, Unlistable };

// The entry of directory `dir` for `name` (into `entry`), read from the
// directory only where the exact name does not exist.
Match match_entry(const std::string& dir, std::string_view name, std::string_view& entry)
{
    Cache& c = cache();
    auto known = c.by_path.find(dir);
    Listing* listing = nullptr;
    if (known != c.by_path.end()) {
        listing = known->second;
    } else {
        if (exists(join(dir, name))) {
            entry = name;
            return Match::Found;
        }
        listing = listing_of(dir);
    }
    if (!listing) {
        // Unlistable: only the exact name can be known to be there.
        if (!exists(join(dir, name)))
            return Match::Unlistable;
        entry = name;
        return Match::Found;
    }
    entry = look_up(*listing, name);
    return entry.empty() ? Match::None : Match::Found;
}

// The host path of a directory spelled with single slashes, into `dir`.
// Components that match nothing, and all after them, stay as spelled;
// false if a component cannot be matched because its directory cannot be
// listed.
bool resolve_dir(const std::string& spelled, std::string& resolved)
{
    Cache& c = cache();
    auto found = c.resolved_dirs.find(spelled);
    if (found != c.resolved_dirs.end()) {
        resolved = found->second;
        return true;
    }
    std::string dir = !spelled.empty() && spelled[0] == '/' ? "/" : "";
    std::size_t pos = dir.size();
    bool matching = true;
    while (pos < spelled.size()) {
        std::size_t end = spelled.find('/', pos);
        if (end == std::string::npos)
            end = spelled.size();
        std::string_view name(spelled.data() + pos, end - pos);
        std::string_view entry;
        if (matching) {
            Match m = match_entry(dir, name, entry);
            if (m == Match::Unlistable)
                return false;
            matching = m == Match::Found;
        }
        dir = join(dir, matching ? entry : name);
        pos = end + 1;
    }
    resolved = c.resolved_dirs[spelled] = dir;
    return true;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A host path being spelled, in a fixed buffer: `cut` once it would not fit.
struct Spelling {
    char text[HOST_PATH_SIZE];
    std::size_t length = 0;
    bool cut = false;

    std::string_view view() const { return std::string_view(text, length); }
    void append(const char* s, std::size_t n)
    {
        if (length + n >= sizeof text) {
            cut = true;
            return;
        }
        std::memcpy(text + length, s, n);
        length += n;
    }
};

// Appends one component of a DOS name: "." adds nothing, and a trailing
// dot (an empty extension) is dropped from every part, as DOS drops it.
void append_component(Spelling& out, std::string_view part)
{
    if (part.empty() || part == ".")
        return;
    if (part.back() == '.' && part.find_first_not_of('.') != std::string_view::npos)
        part.remove_suffix(1);
    if (out.length > 0 && out.text[out.length - 1] != '/')
        out.append("/", 1);
    out.append(part.data(), part.size());
}

// Builds the host spelling of `name`: drive, separators, dots. Components
// are joined by single slashes; no trailing slash remains. False where
// it is empty, or too long for a host path.
bool spell_host_path(const char* name, Spelling& out)
{
    const char* given = name;
    char letter = name[0];
    if (((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) && name[1] == ':') {
        char var[] = "ZEL_DRIVE_?";
        var[sizeof var - 2] = upper_ascii(letter);
        const char* root = std::getenv(var);
        // Set but empty counts as not set.
        if (root && *root) {
            const std::size_t n = std::strlen(root);
            out.append(root, n);
            if (root[n - 1] != '/')
                out.append("/", 1);
        }
        name += 2;
    }
    if (is_separator(name[0]) && out.length == 0)
        out.append("/", 1);
    const char* p = name;
    while (*p) {
        const char* end = p;
        while (*end && !is_separator(*end))
            ++end;
        append_component(out, std::string_view(p, static_cast<std::size_t>(end - p)));
        p = *end ? end + 1 : end;
    }
    if (out.length > 1 && out.text[out.length - 1] == '/')
        --out.length;
    // A name of dots and separators only (or a drive alone) is the
    // current directory.
    if (out.length == 0 && *given)
        out.append(".", 1);
    return out.length > 0 && !out.cut;
}

// Writes `dir` joined with `name` into `path` (`size` bytes) as join
// would; false if it does not fit.
bool put_joined(const std::string& dir, std::string_view name, char* path, std::size_t size)
{
    const bool slash = !dir.empty() && dir.back() != '/';
    const std::size_t n = dir.size() + slash + name.size();
    if (n >= size)
        return false;
    std::memcpy(path, dir.data(), dir.size());
    if (slash)
        path[dir.size()] = '/';
    std::memcpy(path + dir.size() + slash, name.data(), name.size());
    path[n] = '\0';
    return true;
}

// The host path of a spelling with more than one component (into
// `path`); false where it cannot be matched or does not fit.
bool match_spelled(std::string_view whole, char* path, std::size_t size)
{
    const std::size_t slash = whole.rfind('/');
    const std::string parent = slash == std::string_view::npos ? "" : slash == 0 ? "/" : std::string(whole.substr(0, slash));
    const std::string_view last = whole.substr(slash == std::string_view::npos ? 0 : slash + 1);
    std::string dir;
    std::string_view entry;
    if (!resolve_dir(parent, dir) || match_entry(dir, last, entry) == Match::Unlistable)
        return false;
    return put_joined(dir, entry.empty() ? last : entry, path, size);
}

} // namespace

bool map_dos_name(const char* name, char* path, std::size_t size)
{
    // A name asked for again maps as it did, by the name as given: its
    // spelling and the drive's directory stay for the run.
    Cache& c = cache();
    const NameMemo::Slot& known = memo_slot(c.memo, name);
    if (known.generation == c.memo.generation && std::strcmp(known.name, name) == 0) {
        const std::size_t n = std::strlen(known.path);
        if (n >= size)
            return false;
        std::memcpy(path, known.path, n + 1);
        return true;
    }
    Spelling spelled;
    if (!spell_host_path(name, spelled))
        return false;
    const std::string_view whole = spelled.view();
    if (whole == "/" || whole == ".") {
        if (whole.size() >= size)
            return false;
        std::memcpy(path, whole.data(), whole.size());
        path[whole.size()] = '\0';
    } else if (!match_spelled(whole, path, size)) {
        return false;
    }
    memo_keep(c.memo, name, path);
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
    // Only a directory already read needs to learn of it: under the
    // spelling the name was matched in, or else by its identity.
    Cache& c = cache();
    memo_forget(c.memo);
    auto known = c.by_path.find(dir);
    if (known != c.by_path.end()) {
        if (known->second == &nothing)
            c.by_path.erase(known); // it exists now: read it when it is needed
        else if (known->second)
            insert_name(*known->second, name);
        return;
    }
    FileId id;
    if (c.listings.empty() || !sys_file_id(dir_argument(dir), id))
        return;
    auto found = c.listings.find(id);
    if (found != c.listings.end())
        insert_name(found->second, name);
}

void note_created_directory(const char* path)
{
    note_created_file(path);
    FileId id;
    if (!sys_file_id(path, id))
        return;
    // Known to be empty: its listing is kept as if read.
    Cache& c = cache();
    Listing& listing = c.listings[id];
    listing = Listing{};
    insert_name(listing, ".");
    insert_name(listing, "..");
    c.by_path[path] = &listing;
}

void forget_names()
{
    cache().listings.clear();
    cache().by_path.clear();
    cache().resolved_dirs.clear();
    memo_forget(cache().memo);
}
