#include "fuzz_files.h"

#include "fuzz_check.h"

#include "../host/code_page.h"
#include "../host/dos_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace {

std::string scratch; // the scratch directory's absolute path
int null_output = -1;
int caught_output = -1; // a file in the scratch directory, written from its start by each run

// Reads the `size` bytes a file holds, from its start, into `bytes`,
// without a stream: this runs several times an input.
void read_all(int fd, std::size_t size, std::string& bytes)
{
    bytes.resize(size);
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, &bytes[got], size - got, static_cast<off_t>(got));
        FUZZ_CHECK(n > 0);
        got += static_cast<std::size_t>(n);
    }
}

// Makes the file at `path` hold `bytes`, with its status after that in
// `st`. A file that exists is written over in place and cut only where it
// was longer: emptying it first would give its pages back to a memory file
// system, to take them again at once.
void write_over(const std::string& path, const std::string& bytes, struct stat& st)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    FUZZ_CHECK(fd >= 0);
    std::size_t at = 0;
    while (at < bytes.size()) {
        ssize_t put = pwrite(fd, bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
        FUZZ_CHECK(put > 0);
        at += static_cast<std::size_t>(put);
    }
    FUZZ_CHECK(fstat(fd, &st) == 0);
    if (static_cast<std::size_t>(st.st_size) > bytes.size())
        FUZZ_CHECK(ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && fstat(fd, &st) == 0);
    close(fd);
}

std::size_t file_size(int fd)
{
    struct stat st;
    FUZZ_CHECK(fstat(fd, &st) == 0);
    return static_cast<std::size_t>(st.st_size);
}

TreeEntry& describe(const struct stat& st, TreeEntry& entry)
{
    entry.regular = S_ISREG(st.st_mode);
    entry.directory = S_ISDIR(st.st_mode);
    entry.inode = st.st_ino;
    entry.modified_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return entry;
}

// The directory `path` ready to be read from its first name. A handle is
// kept for each path from input to input, as long as the path names the
// same directory: opendir allocates 32 KB, which the address sanitizer
// makes cost more than the rest of a listing.
DIR* open_directory(const std::string& path)
{
    // The handle, and what directory it reads.
    struct Held {
        DIR* d = nullptr;
        dev_t device = 0;
        ino_t inode = 0;
    };
    // Never destroyed: the handles stay reachable until the process ends.
    static auto* open = new std::map<std::string, Held>;
    struct stat now;
    FUZZ_CHECK(stat(path.c_str(), &now) == 0);
    Held& held = (*open)[path];
    if (held.d && held.inode == now.st_ino && held.device == now.st_dev) {
        rewinddir(held.d);
        return held.d;
    }
    if (held.d)
        closedir(held.d);
    held.d = opendir(path.c_str());
    FUZZ_CHECK(held.d != nullptr);
    struct stat st;
    FUZZ_CHECK(fstat(dirfd(held.d), &st) == 0);
    held.device = st.st_dev;
    held.inode = st.st_ino;
    return held.d;
}

// Names are looked up from the directory's descriptor, not walked again
// from the top for every one.
void read_tree_into(const std::string& path, const std::string& prefix, std::map<std::string, TreeEntry>& tree)
{
    DIR* d = open_directory(path);
    const int dir = dirfd(d);
    std::set<std::string> subdirectories;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        FUZZ_CHECK(fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0);
        TreeEntry& entry = describe(st, tree[prefix + name]);
        if (entry.regular) {
            int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW);
            FUZZ_CHECK(fd >= 0);
            read_all(fd, static_cast<std::size_t>(st.st_size), entry.bytes);
            close(fd);
        } else if (entry.directory) {
            subdirectories.insert(name);
        }
    }
    // Read once this one is done with: each path has one handle.
    for (const auto& name : subdirectories)
        read_tree_into(path + "/" + name, prefix + name + "/", tree);
}

// Removes what under `dir` is not in `wanted`.
void prune_tree(const std::string& dir, const std::string& prefix, const std::map<std::string, std::string>& wanted)
{
    DIR* d = open_directory(dir);
    std::set<std::string> subdirectories;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (e->d_type == DT_DIR && wanted.count(prefix + name + "/"))
            subdirectories.insert(name);
        else if (e->d_type == DT_REG && !wanted.count(prefix + name))
            FUZZ_CHECK(unlinkat(dirfd(d), name.c_str(), 0) == 0);
        else if (e->d_type != DT_REG)
            remove_tree(dir + "/" + name);
    }
    for (const auto& name : subdirectories)
        prune_tree(dir + "/" + name, prefix + name + "/", wanted);
}

} // namespace

void enter_scratch_directory()
{
    // fuzz/run points TMPDIR at a memory file system where there is one,
    // and removes what is left there at the end.
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/zelfuzz.XXXXXX";
    FUZZ_CHECK(mkdtemp(dir.data()) != nullptr);
    FUZZ_CHECK(chdir(dir.c_str()) == 0);
    scratch = dir;
    null_output = open("/dev/null", O_WRONLY);
    FUZZ_CHECK(null_output >= 0 && dup2(null_output, STDOUT_FILENO) >= 0);
    caught_output = open((dir + "/STDOUT").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    FUZZ_CHECK(caught_output >= 0);
}

void hold_converters()
{
    // Closed only as the process ends.
    static CodePage pages[sizeof CODE_PAGE_CANDIDATES / sizeof CODE_PAGE_CANDIDATES[0]];
    static Charset charsets[2];
    for (std::size_t k = 0; k < sizeof pages / sizeof pages[0]; ++k)
        code_page_open(pages[k], CODE_PAGE_CANDIDATES[k]);
    charset_open(charsets[0], "ISO-8859-1");
    charset_open(charsets[1], "CP1252");
}

void put_file(const std::string& path, const std::string& bytes)
{
    struct stat st;
    write_over(path, bytes, st);
}

void put_directory(const std::string& path)
{
    FUZZ_CHECK(mkdir(path.c_str(), 0755) == 0 || errno == EEXIST);
}

std::string get_file(const std::string& path)
{
    std::string bytes;
    get_file(path, bytes);
    return bytes;
}

void get_file(const std::string& path, std::string& bytes)
{
    bytes.clear();
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    read_all(fd, file_size(fd), bytes);
    close(fd);
}

void remove_tree(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::map<std::string, TreeEntry> lay_out_tree(const std::string& dir, const std::map<std::string, std::string>& wanted)
{
    put_directory(dir);
    prune_tree(dir, "", wanted);
    std::map<std::string, TreeEntry> tree;
    struct stat st;
    // A directory's name sorts before the names in it.
    for (const auto& [name, bytes] : wanted) {
        const std::string path = dir + "/" + name;
        if (name.back() == '/') {
            put_directory(path);
            continue;
        }
        write_over(path, bytes, st);
        describe(st, tree[name]).bytes = bytes;
    }
    // Only now has every directory its last name.
    for (const auto& [name, bytes] : wanted) {
        if (name.back() != '/')
            continue;
        FUZZ_CHECK(stat((dir + "/" + name).c_str(), &st) == 0);
        describe(st, tree[name.substr(0, name.size() - 1)]);
    }
    return tree;
}

int run_in(const std::string& dir, int (*program)(int, char**), char** argv, std::string& output)
{
    // Not emptied: the run's output is what it wrote up to where it left
    // off, whatever an earlier, longer one left beyond.
    FUZZ_CHECK(lseek(caught_output, 0, SEEK_SET) == 0);
    FUZZ_CHECK(dup2(caught_output, STDOUT_FILENO) >= 0);
    FUZZ_CHECK(chdir(dir.c_str()) == 0);
    int argc = 0;
    while (argv[argc])
        ++argc;
    int status = program(argc, argv);
    // What the run learnt of the file system is let go now, not when the
    // next run starts: an input that leaves more allocated than it found
    // is run again to look for a leak.
    forget_names();
    FUZZ_CHECK(chdir(scratch.c_str()) == 0);
    FUZZ_CHECK(dup2(null_output, STDOUT_FILENO) >= 0);
    const off_t end = lseek(caught_output, 0, SEEK_CUR);
    FUZZ_CHECK(end >= 0);
    read_all(caught_output, static_cast<std::size_t>(end), output);
    return status;
}

std::map<std::string, TreeEntry> read_tree(const std::string& dir)
{
    std::map<std::string, TreeEntry> tree;
    read_tree_into(dir, "", tree);
    return tree;
}
