// A host whose file system is kept in the process: regular files and
// directories in a table of nodes, descriptors into it, and the console
// caught in two strings. A file's names are entries in directories that
// hold its node; a hard link is one more such entry. Nothing reaches the machine's own files, so a run
// costs no system call; durability is nothing to do here.
//
// A file's bytes are kept in pages, each as long as the writes into it
// reached; what no write reached reads as zeros without taking room, as
// a real file system keeps a file written far apart (with holes).
#include "file_system.h"
#include "../dos_name.h"
#include "../listed_names.h"
#include "../system.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t PAGE_SIZE = 4096;

struct Node {
    bool directory = false;
    std::vector<std::string> pages; // a regular file's
    std::size_t size = 0;
    std::vector<std::pair<std::string, int>> names; // a directory's, "." and ".." aside
    int parent = 0;                    // a directory's
    long long modified = 0;
};

struct Descriptor {
    int node = -1; // -1: free
    long position = 0;
    bool readable = false, writable = false;
};

enum class Error { None, NoEntry, NotDirectory, Exists, NoDescriptor, Refused };

// As many descriptors as a process usually may have, the three standard
// streams among them.
constexpr int DESCRIPTORS = 1024;
constexpr int FIRST_FILE = 3;
constexpr int ROOT = 0;

struct FileSystem {
    std::vector<Node> nodes; // those from `used` on are room kept for later runs
    int used = 0;
    int current = ROOT;
    Descriptor open[DESCRIPTORS]; // those from `high` up are free, whatever they hold
    int high = FIRST_FILE;
    int open_count = 0;
    long long changes = 0;
    long long ticks = 0;
    unsigned long long seed = 0;
    Error error = Error::None;
    std::string output, errors;
    std::vector<std::string> spare_pages; // pages of files gone, their room kept

    FileSystem() { empty(); }

    // Keeps the room of a file's pages for files to come.
    void give_back(Node& node)
    {
        for (std::string& page : node.pages)
            if (page.capacity() >= PAGE_SIZE)
                spare_pages.push_back(std::move(page));
        node.pages.clear();
        node.size = 0;
    }

    // A node for a new file or directory, in the room of one gone where
    // there is one: its vectors keep what they had taken.
    int take_node()
    {
        if (used == static_cast<int>(nodes.size()))
            nodes.emplace_back();
        Node& node = nodes[used];
        give_back(node);
        node.names.clear();
        node.directory = false;
        node.parent = 0;
        node.modified = 0;
        return used++;
    }

    // Back to one empty root directory; the room taken stays for the next.
    void empty()
    {
        used = 0;
        take_node();
        nodes[ROOT].directory = true;
        current = ROOT;
        high = FIRST_FILE;
        open_count = 0;
        changes = ticks = 0;
        seed = 0;
        error = Error::None;
        output.clear();
        errors.clear();
    }
};

FileSystem& fs()
{
    static FileSystem f;
    return f;
}

bool fail(Error e)
{
    fs().error = e;
    return false;
}

int fail_fd(Error e)
{
    fs().error = e;
    return -1;
}

void touch(int node)
{
    fs().nodes[node].modified = ++fs().changes;
}

// The entry for `name` in directory `dir`: a directory holds few names, so
// they are looked through in turn.
std::vector<std::pair<std::string, int>>::iterator find_name(int dir, std::string_view name)
{
    auto& names = fs().nodes[dir].names;
    auto at = names.begin();
    while (at != names.end() && std::string_view(at->first) != name)
        ++at;
    return at;
}

// The node `path` names, "" naming none; -1 (with the error) if none.
int walk(std::string_view path)
{
    FileSystem& f = fs();
    if (path.empty())
        return fail_fd(Error::NoEntry);
    int at = path[0] == '/' ? ROOT : f.current;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (!f.nodes[at].directory)
            return fail_fd(Error::NotDirectory);
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            at = f.nodes[at].parent;
            continue;
        }
        auto found = find_name(at, name);
        if (found == f.nodes[at].names.end())
            return fail_fd(Error::NoEntry);
        at = found->second;
    }
    return at;
}

// The directory that holds the last name of `path`, and that name (into
// `name`, a part of `path`); -1 where the directory is not there or the
// path ends in no name that could be made.
int walk_parent(std::string_view path, std::string_view& name)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return fail_fd(Error::Refused);
    int dir = fs().current;
    if (slash != std::string_view::npos)
        dir = slash == 0 ? ROOT : walk(path.substr(0, slash));
    if (dir < 0)
        return -1;
    if (!fs().nodes[dir].directory)
        return fail_fd(Error::NotDirectory);
    return dir;
}

int directory_of(const char* dir)
{
    const int node = walk(*dir ? dir : ".");
    if (node >= 0 && !fs().nodes[node].directory)
        return fail_fd(Error::NotDirectory);
    return node;
}

int new_node(bool directory, int parent)
{
    FileSystem& f = fs();
    const int at = f.take_node();
    Node& node = f.nodes[at];
    node.directory = directory;
    node.parent = parent;
    node.modified = ++f.changes;
    return at;
}

bool has_name(int dir, std::string_view name)
{
    return find_name(dir, name) != fs().nodes[dir].names.end();
}

void add_name(int dir, std::string_view name, int node)
{
    auto there = find_name(dir, name);
    if (there != fs().nodes[dir].names.end())
        there->second = node;
    else
        fs().nodes[dir].names.emplace_back(std::string(name), node);
    touch(dir);
}

int take_descriptor(int node, bool readable, bool writable)
{
    FileSystem& f = fs();
    for (int fd = FIRST_FILE; fd < DESCRIPTORS; ++fd) {
        Descriptor& d = f.open[fd];
        if (fd < f.high && d.node >= 0)
            continue;
        d = Descriptor{node, 0, readable, writable};
        f.high = std::max(f.high, fd + 1);
        ++f.open_count;
        return fd;
    }
    return fail_fd(Error::NoDescriptor);
}

bool any_free_descriptor()
{
    return fs().open_count < DESCRIPTORS - FIRST_FILE || fail(Error::NoDescriptor);
}

Descriptor* descriptor(int fd)
{
    if (fd < FIRST_FILE || fd >= fs().high || fs().open[fd].node < 0)
        return nullptr;
    return &fs().open[fd];
}

// Opens what `path` names if it is a regular file (`regular`) or anything
// but a directory: the same here, where a file is one or the other.
int open_file(const char* path, bool writable, long* size = nullptr)
{
    const int node = walk(path);
    if (node < 0)
        return -1;
    if (fs().nodes[node].directory)
        return fail_fd(Error::Refused);
    const int fd = take_descriptor(node, true, writable);
    if (fd >= 0 && size)
        *size = static_cast<long>(fs().nodes[node].size);
    return fd;
}

// Gives a page no write has reached yet the room of a whole page: a spare
// one where there is one, so that a run after the first takes little.
void take_page(std::string& page)
{
    std::vector<std::string>& spare = fs().spare_pages;
    if (spare.empty()) {
        page.reserve(PAGE_SIZE);
        return;
    }
    page = std::move(spare.back());
    spare.pop_back();
    page.clear();
}

bool write_node(int node, long offset, const void* data, std::size_t n)
{
    Node& file = fs().nodes[node];
    std::size_t at = static_cast<std::size_t>(offset);
    const char* from = static_cast<const char*>(data);
    const std::size_t end = at + n;
    if (file.pages.size() < (end + PAGE_SIZE - 1) / PAGE_SIZE)
        file.pages.resize((end + PAGE_SIZE - 1) / PAGE_SIZE);
    while (at < end) {
        std::string& page = file.pages[at / PAGE_SIZE];
        if (page.capacity() < PAGE_SIZE)
            take_page(page);
        const std::size_t within = at % PAGE_SIZE;
        const std::size_t take = std::min(end - at, PAGE_SIZE - within);
        if (page.size() < within + take)
            page.resize(within + take, '\0');
        page.replace(within, take, from, take);
        from += take;
        at += take;
    }
    file.size = std::max(file.size, end);
    touch(node);
    return true;
}

long read_node(int node, long offset, void* data, std::size_t n)
{
    const Node& file = fs().nodes[node];
    if (offset < 0)
        return -1;
    std::size_t at = static_cast<std::size_t>(offset);
    if (at >= file.size)
        return 0;
    const std::size_t end = std::min(file.size, at + n);
    char* to = static_cast<char*>(data);
    while (at < end) {
        const std::string& page = file.pages[at / PAGE_SIZE];
        const std::size_t within = at % PAGE_SIZE;
        const std::size_t take = std::min(end - at, PAGE_SIZE - within);
        const std::size_t written = page.size() > within ? std::min(take, page.size() - within) : 0;
        std::memcpy(to, page.data() + within, written);
        std::memset(to + written, 0, take - written);
        to += take;
        at += take;
    }
    return static_cast<long>(end - static_cast<std::size_t>(offset));
}

// Cuts the file at `size` or makes it that long; what no write reached
// past the old end reads as zeros.
void resize_node(int node, std::size_t size)
{
    Node& file = fs().nodes[node];
    if (size < file.size) {
        const std::size_t pages = (size + PAGE_SIZE - 1) / PAGE_SIZE;
        for (std::size_t i = pages; i < file.pages.size(); ++i)
            if (file.pages[i].capacity() >= PAGE_SIZE)
                fs().spare_pages.push_back(std::move(file.pages[i]));
        file.pages.resize(pages);
        if (pages > 0 && file.pages.back().size() > size - (pages - 1) * PAGE_SIZE)
            file.pages.back().resize(size - (pages - 1) * PAGE_SIZE);
    } else {
        file.pages.resize((size + PAGE_SIZE - 1) / PAGE_SIZE);
    }
    file.size = size;
    touch(node);
}

// The absolute path of directory `dir`, into `path`.
void path_of_directory(int dir, std::string& path)
{
    path.clear();
    for (int at = dir; at != ROOT;) {
        const int parent = fs().nodes[at].parent;
        for (const auto& [name, child] : fs().nodes[parent].names) {
            if (child == at) {
                path.insert(0, "/" + name);
                break;
            }
        }
        at = parent;
    }
    if (path.empty())
        path = "/";
}

FileId id_of(int node)
{
    FileId id;
    id.device = 1;
    id.inode = static_cast<unsigned long long>(node) + 1;
    return id;
}

MemoryEntry entry_of(int node)
{
    const Node& n = fs().nodes[node];
    MemoryEntry entry;
    entry.directory = n.directory;
    entry.size = static_cast<long>(n.size);
    entry.id = id_of(node);
    entry.modified = n.modified;
    return entry;
}

// Visits what directory `dir` holds, each path `path` followed by a name;
// `path` is as it was when done.
void walk_under(int dir, std::string& path,
                void (*visit)(void* context, std::string_view path, const MemoryEntry& entry), void* context)
{
    const std::size_t prefix = path.size();
    for (const auto& [name, node] : fs().nodes[dir].names) {
        path.resize(prefix);
        path += name;
        visit(context, path, entry_of(node));
        if (fs().nodes[node].directory) {
            path += '/';
            walk_under(node, path, visit, context);
        }
    }
    path.resize(prefix);
}

// The regular file `entry` describes, -1 if it is none.
int file_of(const MemoryEntry& entry)
{
    const int node = static_cast<int>(entry.id.inode) - 1;
    return node < 0 || node >= fs().used || fs().nodes[node].directory ? -1 : node;
}

} // namespace

// The memory host's own calls.

void memory_reset()
{
    fs().empty();
}

bool memory_put_directory(const char* path)
{
    const int there = walk(path);
    if (there >= 0)
        return fs().nodes[there].directory;
    return sys_make_directory(path);
}

bool memory_put_file(const char* path, std::string_view bytes)
{
    int node = walk(path);
    if (node < 0) {
        std::string_view name;
        const int dir = walk_parent(path, name);
        if (dir < 0)
            return false;
        node = new_node(false, dir);
        add_name(dir, name, node);
    } else if (fs().nodes[node].directory) {
        return false;
    }
    fs().give_back(fs().nodes[node]);
    write_node(node, 0, bytes.data(), bytes.size());
    return true;
}

bool memory_get_file(const char* path, std::string& bytes)
{
    const int node = walk(path);
    return node >= 0 && memory_read(entry_of(node), bytes);
}

bool memory_read(const MemoryEntry& entry, std::string& bytes)
{
    const int node = file_of(entry);
    if (node < 0)
        return false;
    bytes.resize(fs().nodes[node].size);
    read_node(node, 0, &bytes[0], bytes.size());
    return true;
}

bool memory_holds(const MemoryEntry& entry, std::string_view bytes)
{
    const int node = file_of(entry);
    if (node < 0 || fs().nodes[node].size != bytes.size())
        return false;
    char piece[PAGE_SIZE];
    for (std::size_t at = 0; at < bytes.size(); at += PAGE_SIZE) {
        const std::size_t n = std::min(PAGE_SIZE, bytes.size() - at);
        read_node(node, static_cast<long>(at), piece, n);
        if (std::memcmp(piece, bytes.data() + at, n) != 0)
            return false;
    }
    return true;
}

bool memory_look(const char* path, MemoryEntry& entry)
{
    const int node = walk(path);
    if (node < 0)
        return false;
    entry = entry_of(node);
    return true;
}

void memory_walk(const char* dir, void (*visit)(void* context, std::string_view path, const MemoryEntry& entry),
                 void* context)
{
    const int node = directory_of(dir);
    std::string path;
    if (node >= 0)
        walk_under(node, path, visit, context);
}

int memory_run(const char* dir, int (*program)(int, char**), char** argv)
{
    if (!sys_change_directory(dir))
        return -1;
    int argc = 0;
    while (argv[argc])
        ++argc;
    const int status = program(argc, argv);
    // Let go of now, not when the next run starts: a caller may count what
    // a run leaves allocated.
    forget_names();
    fs().current = ROOT;
    return status;
}

void memory_take_console(std::string& output, std::string& errors)
{
    output.swap(fs().output);
    errors.swap(fs().errors);
    fs().output.clear();
    fs().errors.clear();
}

// The host's system calls (system.h).

int sys_open_read(const char* path)
{
    return open_file(path, false);
}

int sys_open_update(const char* path)
{
    return open_file(path, true);
}

int sys_open_read_regular(const char* path)
{
    return open_file(path, false);
}

int sys_open_read_sized(const char* path, long& size)
{
    return open_file(path, false, &size);
}

long sys_read(int fd, void* data, std::size_t n)
{
    Descriptor* d = descriptor(fd);
    if (!d || !d->readable)
        return -1;
    const long got = read_node(d->node, d->position, data, n);
    if (got > 0)
        d->position += got;
    return got;
}

bool sys_write_all(int fd, const void* data, std::size_t n)
{
    if (fd == SYS_STDOUT || fd == SYS_STDERR) {
        (fd == SYS_STDOUT ? fs().output : fs().errors).append(static_cast<const char*>(data), n);
        return true;
    }
    Descriptor* d = descriptor(fd);
    if (!d || !d->writable)
        return false;
    write_node(d->node, d->position, data, n);
    d->position += static_cast<long>(n);
    return true;
}

bool sys_write_at(int fd, long offset, const void* data, std::size_t n)
{
    Descriptor* d = descriptor(fd);
    return d && d->writable && offset >= 0 && write_node(d->node, offset, data, n);
}

bool sys_out_of_descriptors()
{
    return fs().error == Error::NoDescriptor;
}

long sys_read_at(int fd, long offset, void* data, std::size_t n)
{
    Descriptor* d = descriptor(fd);
    return d && d->readable ? read_node(d->node, offset, data, n) : -1;
}

long sys_file_size(int fd)
{
    Descriptor* d = descriptor(fd);
    return d ? static_cast<long>(fs().nodes[d->node].size) : -1;
}

bool sys_sync_file(int fd)
{
    return descriptor(fd) != nullptr;
}

bool sys_sync_files(const int*, int)
{
    return true;
}

bool sys_sync_directory(const char* dir)
{
    return directory_of(dir) >= 0;
}

int sys_open_directory(const char* dir)
{
    const int node = directory_of(dir);
    return node < 0 ? -1 : take_descriptor(node, false, false);
}

bool sys_finish_directory(int handle)
{
    return sys_close(handle);
}

bool sys_may_create_in(const char* dir)
{
    return directory_of(dir) >= 0;
}

bool sys_may_open_directory(const char* dir)
{
    return directory_of(dir) >= 0 && any_free_descriptor();
}

bool sys_is_dangling_link(const char*)
{
    return false;
}

int sys_descriptors_free(int most)
{
    const int free = DESCRIPTORS - FIRST_FILE - fs().open_count;
    return free < most ? free : most;
}

bool sys_is_directory(const char* path)
{
    const int node = walk(path);
    return node >= 0 && fs().nodes[node].directory;
}

bool sys_seek(int fd, long offset)
{
    Descriptor* d = descriptor(fd);
    if (!d || offset < 0)
        return false;
    d->position = offset;
    return true;
}

bool sys_close(int fd)
{
    Descriptor* d = descriptor(fd);
    if (!d)
        return false;
    *d = Descriptor{};
    --fs().open_count;
    return true;
}

bool sys_same_file(const char* path_a, const char* path_b)
{
    FileId a, b;
    return sys_file_id(path_a, a) && sys_file_id(path_b, b) && a == b;
}

bool sys_file_id(const char* path, FileId& id)
{
    const int node = walk(path);
    if (node < 0)
        return false;
    id = id_of(node);
    return true;
}

bool sys_make_directory(const char* path)
{
    std::string_view name;
    const int dir = walk_parent(path, name);
    if (dir < 0)
        return false;
    if (has_name(dir, name))
        return fail(Error::Exists);
    add_name(dir, name, new_node(true, dir));
    return true;
}

void sys_remove_directory(const char* path)
{
    std::string_view name;
    const int dir = walk_parent(path, name);
    if (dir < 0)
        return;
    auto found = find_name(dir, name);
    if (found == fs().nodes[dir].names.end())
        return;
    const Node& node = fs().nodes[found->second];
    if (!node.directory || !node.names.empty() || found->second == fs().current)
        return;
    fs().nodes[dir].names.erase(found);
    touch(dir);
}

bool sys_change_directory(const char* path)
{
    const int node = walk(path);
    if (node < 0 || !fs().nodes[node].directory)
        return false;
    fs().current = node;
    return true;
}

bool sys_console_open()
{
    return true;
}

bool sys_is_terminal(int)
{
    return false;
}

long long sys_monotonic_ns()
{
    return ++fs().ticks;
}

int sys_create_exclusive(const char* path, int)
{
    std::string_view name;
    const int dir = walk_parent(path, name);
    if (dir < 0)
        return -1;
    if (has_name(dir, name))
        return fail_fd(Error::Exists);
    if (!any_free_descriptor())
        return -1;
    const int node = new_node(false, dir);
    add_name(dir, name, node);
    return take_descriptor(node, false, true);
}

bool sys_name_taken()
{
    return fs().error == Error::Exists;
}

int sys_create_unnamed(const char* dir, int)
{
    const int parent = directory_of(dir);
    if (parent < 0 || !any_free_descriptor())
        return -1;
    return take_descriptor(new_node(false, parent), false, true);
}

bool sys_link_unnamed(int fd, const char* path)
{
    Descriptor* d = descriptor(fd);
    std::string_view name;
    const int dir = d ? walk_parent(path, name) : -1;
    if (dir < 0)
        return false;
    if (has_name(dir, name))
        return fail(Error::Exists);
    add_name(dir, name, d->node);
    return true;
}

void sys_remove(const char* path)
{
    std::string_view name;
    const int dir = walk_parent(path, name);
    if (dir < 0)
        return;
    auto found = find_name(dir, name);
    if (found == fs().nodes[dir].names.end() || fs().nodes[found->second].directory)
        return;
    fs().nodes[dir].names.erase(found);
    touch(dir);
}

void sys_start_run(void (*)()) {}

unsigned long long sys_random_seed()
{
    // Runs on this host are to be repeatable: the same seeds each time.
    return ++fs().seed * 0x9E3779B97F4A7C15ULL;
}

bool sys_replace(const char* from, const char* to)
{
    std::string_view from_name, to_name;
    const int from_dir = walk_parent(from, from_name);
    const int to_dir = from_dir < 0 ? -1 : walk_parent(to, to_name);
    if (to_dir < 0)
        return false;
    auto moving = find_name(from_dir, from_name);
    if (moving == fs().nodes[from_dir].names.end())
        return fail(Error::NoEntry);
    const int node = moving->second;
    auto there = find_name(to_dir, to_name);
    if (there != fs().nodes[to_dir].names.end()) {
        if (there->second == node)
            return true;
        if (fs().nodes[there->second].directory || fs().nodes[node].directory)
            return fail(Error::Refused);
    }
    fs().nodes[from_dir].names.erase(moving);
    touch(from_dir);
    add_name(to_dir, to_name, node);
    fs().nodes[node].parent = fs().nodes[node].directory ? to_dir : fs().nodes[node].parent;
    return true;
}

// What matching names ignoring case needs (listed_names.h).

bool sys_list_names(const char* dir, void (*add)(void* context, const char* name), void* context)
{
    const int node = directory_of(dir);
    if (node < 0)
        return false;
    add(context, ".");
    add(context, "..");
    for (const auto& [name, child] : fs().nodes[node].names)
        add(context, name.c_str());
    return true;
}

PathKind sys_path_kind(const char* path, FileId& id)
{
    const int node = walk(*path ? path : ".");
    if (node < 0 || !fs().nodes[node].directory)
        return PathKind::Nothing;
    id = id_of(node);
    return PathKind::Directory;
}

bool sys_name_exists(const char* path)
{
    return walk(path) >= 0;
}

bool sys_truncate(int fd, long size)
{
    Descriptor* d = descriptor(fd);
    if (!d || !d->writable || fs().nodes[d->node].directory || size < 0)
        return false;
    resize_node(d->node, static_cast<std::size_t>(size));
    return true;
}

bool sys_unlink(const char* path)
{
    std::string_view name;
    const int dir = walk_parent(path, name);
    if (dir < 0)
        return fs().error == Error::NoEntry;
    auto found = find_name(dir, name);
    if (found == fs().nodes[dir].names.end())
        return true;
    if (fs().nodes[found->second].directory)
        return fail(Error::Refused);
    fs().nodes[dir].names.erase(found);
    touch(dir);
    return true;
}

bool sys_link(const char* from, const char* to)
{
    const int node = walk(from);
    if (node < 0)
        return false;
    if (fs().nodes[node].directory)
        return fail(Error::Refused);
    std::string_view name;
    const int dir = walk_parent(to, name);
    if (dir < 0)
        return false;
    if (has_name(dir, name))
        return fail(Error::Exists);
    add_name(dir, name, node);
    return true;
}

bool sys_links_unsupported()
{
    // Every file here may have more names.
    return false;
}

bool sys_resolve(const char* path, char* out, std::size_t size)
{
    // With no symbolic links, the path is the one its directories spell.
    const int node = walk(path);
    if (node < 0)
        return false;
    std::string resolved;
    if (fs().nodes[node].directory) {
        path_of_directory(node, resolved);
    } else {
        std::string_view name;
        const int dir = walk_parent(path, name);
        if (dir < 0)
            return false;
        path_of_directory(dir, resolved);
        if (resolved.size() > 1)
            resolved += '/';
        resolved += name;
    }
    if (resolved.size() >= size)
        return false;
    std::memcpy(out, resolved.c_str(), resolved.size() + 1);
    return true;
}

SysLock sys_lock(int fd, bool exclusive)
{
    // One process uses this file system, and a lock keeps only other
    // processes out: every lock is taken, on a descriptor open for what
    // the lock needs (writing for an exclusive one, reading for a shared
    // one), as POSIX has it.
    Descriptor* d = descriptor(fd);
    if (!d || !(exclusive ? d->writable : d->readable))
        return SysLock::Failed;
    return SysLock::Taken;
}
