// The journal's bytes. Numbers are unsigned, little-endian, of 1, 4 or 8
// bytes; a path is its length (4 bytes) and its bytes, unterminated.
//
// The header, the first 512 bytes (one sector):
//     0  8  "ZELJOURN"
//     8  4  the format's version, 1
//    12  4  the done mark: "DONE" once the run committed, else zeros
//    16  8  the checksum: the digest of the body, continued over bytes
//           24 to 511 of the header
//    24  8  the body's length (the journal is 512 bytes longer)
//    32  8  the record file's device, 40 8 its number there
//    48  8  its old size, 56 8 its new size
//    64  8  how many ranges, 72 8 replaced prompt files, 80 8 created ones
//    88     zeros
// The body: the record file's path (links followed), then the entries,
// each a byte telling its kind and then:
//   1  a range: its offset, its length (8 bytes each), then for each piece
//      (the range cut at every 512-byte boundary of the file and at the
//      old size) the piece's old bytes if it lies before the old size,
//      then the digest of its new bytes (8);
//   2  a replaced prompt file: its path (links followed), its hidden
//      link's path ("" where none can be named), the old file's device and
//      number, the new content's length and digest, the old content's
//      length, the old content, the old content's digest (8 bytes each);
//   3  a created prompt file: its path, the new content's length and digest.
// A disk writes a 512-byte sector whole or not at all, so after a cut each
// piece holds its old bytes or its new ones. The digest is 64-bit FNV-1a.
// The done mark lies outside the checksum: marking the journal done is one
// write within one sector. The header is written last, after the body, so
// a journal cut short fails its checksum or has a header of zeros.
#include "journal.h"

#include "ascii_case.h"
#include "binary_file.h"
#include "digest.h"
#include "dos_name.h"
#include "listed_names.h"
#include "output_file.h"
#include "system.h"

#include <climits>
#include <cstring>

namespace {

constexpr long HEADER_SIZE = 512;
constexpr long SECTOR_SIZE = 512;
constexpr char MAGIC[8] = {'Z', 'E', 'L', 'J', 'O', 'U', 'R', 'N'};
constexpr std::uint32_t VERSION = 1;
constexpr std::uint32_t DONE_MARK = 0x454E4F44; // "DONE"

// Where the header's fields are; the checksum covers those from AT_BODY on.
constexpr std::size_t AT_VERSION = 8;
constexpr std::size_t AT_MARK = 12;
constexpr std::size_t AT_CHECKSUM = 16;
constexpr std::size_t AT_BODY = 24;
constexpr std::size_t AT_DEVICE = 32;
constexpr std::size_t AT_INODE = 40;
constexpr std::size_t AT_OLD_SIZE = 48;
constexpr std::size_t AT_NEW_SIZE = 56;
constexpr std::size_t AT_RANGES = 64;
constexpr std::size_t AT_REPLACED = 72;
constexpr std::size_t AT_CREATED = 80;

enum : unsigned char { RANGE = 1, REPLACED = 2, CREATED = 3 };

// The longest name a directory entry may have on the usual file systems.
constexpr std::size_t NAME_LIMIT = 255;
// Named temporary files as temp_file.cpp names them: "." + the base name
// (cut to fit) + "." + 8 letters or digits.
constexpr std::size_t TEMP_SUFFIX = 8;
constexpr std::size_t TEMP_BASE_LIMIT = NAME_LIMIT - 1 - 1 - TEMP_SUFFIX;

constexpr std::size_t CHUNK_SIZE = 4096;
constexpr std::size_t READ_BUFFER_SIZE = 8192;

void store(unsigned char* p, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint64_t load(const unsigned char* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

bool all_zero(const unsigned char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

bool equal_ignoring_case(const char* a, const char* b)
{
    for (; *a && lower_ascii(*a) == lower_ascii(*b); ++a, ++b) {
    }
    return *a == *b;
}

// Where the piece of a range that starts at `at` ends: at the next
// 512-byte boundary of the file, at the old size, or at the range's end.
long piece_end(long at, long end, long old_size)
{
    long next = (at / SECTOR_SIZE + 1) * SECTOR_SIZE;
    if (at < old_size && old_size < next)
        next = old_size;
    return next < end ? next : end;
}

// How many bytes a range's pieces take in the journal.
std::uint64_t range_bytes(long offset, long length, long old_size)
{
    std::uint64_t n = 0;
    for (long at = offset, end = offset + length; at < end;) {
        const long to = piece_end(at, end, old_size);
        n += (at < old_size ? static_cast<std::uint64_t>(to - at) : 0) + 8;
        at = to;
    }
    return n;
}

// The length of the directory part of `path`, its last separator included.
std::size_t directory_length(const char* path)
{
    std::size_t n = std::strlen(path);
    while (n > 0 && path[n - 1] != '/' && path[n - 1] != '\\')
        --n;
    return n;
}

// The directory part of `path` into `dir` (HOST_PATH_SIZE bytes); "" for the current one.
void directory_of(const char* path, char* dir)
{
    const std::size_t n = directory_length(path);
    std::memcpy(dir, path, n);
    dir[n] = '\0';
}

// The first `dir_len` bytes of `dir`, then `name_len` of `name`, into
// `out` (HOST_PATH_SIZE bytes, which may be `dir`); false if they do not fit.
bool join(char* out, const char* dir, std::size_t dir_len, const char* name, std::size_t name_len)
{
    if (dir_len + name_len + 1 > HOST_PATH_SIZE)
        return false;
    std::memmove(out, dir, dir_len);
    std::memcpy(out + dir_len, name, name_len);
    out[dir_len + name_len] = '\0';
    return true;
}

// The path "<stem>.<extension>" beside the file at `path` into `out`; the
// stem is the file's base name or, with `dos`, its part before the first
// dot cut to 8 characters. False where the stem is empty, the name does
// not fit, or it is the file's own.
bool name_beside(const char* path, const char* extension, bool dos, char* out)
{
    const std::size_t dir_len = directory_length(path);
    const char* base = path + dir_len;
    std::size_t stem = std::strlen(base);
    if (dos) {
        if (const char* dot = std::strchr(base, '.'))
            stem = static_cast<std::size_t>(dot - base);
        if (stem > 8)
            stem = 8;
    }
    const std::size_t ext = std::strlen(extension);
    if (stem == 0 || stem + 1 + ext > NAME_LIMIT)
        return false;
    char name[NAME_LIMIT + 1];
    std::memcpy(name, base, stem);
    name[stem] = '.';
    std::memcpy(name + stem + 1, extension, ext + 1);
    return !equal_ignoring_case(name, base) && join(out, path, dir_len, name, stem + 1 + ext);
}

// The absolute path of a file that need not exist, nor its directory yet
// (the run may make it): the longest leading directory that exists with
// every link followed, then the rest of the path.
bool absolute_path(const char* path, char* out)
{
    char dir[HOST_PATH_SIZE];
    std::size_t dir_len = directory_length(path);
    for (;;) {
        std::memcpy(dir, path, dir_len);
        std::strcpy(dir + dir_len, dir_len ? "" : ".");
        if (sys_resolve(dir, out, HOST_PATH_SIZE))
            break;
        if (dir_len == 0)
            return false;
        // The directory above: its separators and its last part taken off.
        while (dir_len > 0 && (path[dir_len - 1] == '/' || path[dir_len - 1] == '\\'))
            --dir_len;
        dir[dir_len] = '\0';
        dir_len = directory_length(dir);
    }
    std::size_t n = std::strlen(out);
    if (n == 0 || (out[n - 1] != '/' && out[n - 1] != '\\')) {
        if (n + 1 >= HOST_PATH_SIZE)
            return false;
        out[n++] = '/';
    }
    return join(out, out, n, path + dir_len, std::strlen(path + dir_len));
}

// Reads all `n` bytes at `offset` of an open file; false if it fell short.
bool read_fully(int fd, long offset, void* data, std::size_t n)
{
    unsigned char* out = static_cast<unsigned char*>(data);
    while (n > 0) {
        const long got = sys_read_at(fd, offset, out, n);
        if (got <= 0)
            return false;
        out += got;
        offset += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// ---- Writing

// Writes out the buffered bytes.
bool spill(Journal& j)
{
    if (j.used > 0 && !sys_write_all(j.fd, j.buf, j.used))
        return false;
    j.used = 0;
    return true;
}

// Appends `n` bytes to the body; false, the journal broken, if a write failed.
bool put(Journal& j, const void* data, std::size_t n)
{
    if (j.state != JournalState::Adding)
        return false;
    j.checksum = digest_more(j.checksum, data, n);
    j.body += n;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        if (j.used == sizeof j.buf && !spill(j)) {
            j.state = JournalState::Broken;
            return false;
        }
        std::size_t take = sizeof j.buf - j.used;
        if (take > n)
            take = n;
        std::memcpy(j.buf + j.used, p, take);
        j.used += take;
        p += take;
        n -= take;
    }
    return true;
}

bool put_number(Journal& j, std::uint64_t v, int bytes)
{
    unsigned char b[8];
    store(b, v, bytes);
    return put(j, b, static_cast<std::size_t>(bytes));
}

bool put_path(Journal& j, const char* path)
{
    const std::size_t n = std::strlen(path);
    return put_number(j, n, 4) && put(j, path, n);
}

// ---- Reading

// Sequential reading of the journal through a buffer, by offset, so that
// other reads and writes of the file do not disturb it.
struct Reader {
    int fd = -1;
    long at = 0;   // where the buffered bytes end in the file
    long end = 0;  // the journal's end
    unsigned char* buf = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    std::size_t len = 0;
    bool failed = false; // a read failed, as opposed to the journal ending
};

void start_reading(Reader& r, int fd, long from, long end, unsigned char* buf, std::size_t size)
{
    r.fd = fd;
    r.at = from;
    r.end = end;
    r.buf = buf;
    r.size = size;
    r.pos = r.len = 0;
    r.failed = false;
}

long position(const Reader& r)
{
    return r.at - static_cast<long>(r.len - r.pos);
}

bool take(Reader& r, void* data, std::size_t n)
{
    unsigned char* out = static_cast<unsigned char*>(data);
    while (n > 0) {
        if (r.pos == r.len) {
            long want = r.end - r.at;
            if (want > static_cast<long>(r.size))
                want = static_cast<long>(r.size);
            if (want <= 0)
                return false;
            const long got = sys_read_at(r.fd, r.at, r.buf, static_cast<std::size_t>(want));
            if (got <= 0) {
                r.failed = true;
                return false;
            }
            r.at += got;
            r.pos = 0;
            r.len = static_cast<std::size_t>(got);
        }
        std::size_t k = r.len - r.pos;
        if (k > n)
            k = n;
        std::memcpy(out, r.buf + r.pos, k);
        r.pos += k;
        out += k;
        n -= k;
    }
    return true;
}

bool skip(Reader& r, std::uint64_t n)
{
    const long here = position(r);
    if (n > static_cast<std::uint64_t>(r.end - here))
        return false;
    if (n <= r.len - r.pos) {
        r.pos += static_cast<std::size_t>(n);
    } else {
        r.at = here + static_cast<long>(n);
        r.pos = r.len = 0;
    }
    return true;
}

bool take_number(Reader& r, std::uint64_t& v, int bytes = 8)
{
    unsigned char b[8];
    if (!take(r, b, static_cast<std::size_t>(bytes)))
        return false;
    v = load(b, bytes);
    return true;
}

// A number that must fit a file offset.
bool take_offset(Reader& r, long& v)
{
    std::uint64_t n;
    if (!take_number(r, n) || n > static_cast<std::uint64_t>(LONG_MAX))
        return false;
    v = static_cast<long>(n);
    return true;
}

bool take_id(Reader& r, FileId& id)
{
    std::uint64_t device, inode;
    if (!take_number(r, device) || !take_number(r, inode))
        return false;
    id.device = device;
    id.inode = inode;
    return true;
}

bool take_path(Reader& r, char* out, bool may_be_empty)
{
    std::uint64_t n;
    if (!take_number(r, n, 4) || n >= HOST_PATH_SIZE || (n == 0 && !may_be_empty) ||
        !take(r, out, static_cast<std::size_t>(n)))
        return false;
    out[n] = '\0';
    return std::strlen(out) == n;
}

// One entry of the body; a range's pieces are left to the caller to read.
struct Entry {
    unsigned char kind = 0;
    long offset = 0; // a range
    long length = 0;
    char path[HOST_PATH_SIZE]; // a prompt file
    char link[HOST_PATH_SIZE]; // a replaced one's hidden link; "" if none
    FileId old_id;
    long new_length = 0;
    std::uint64_t new_digest = 0;
    long old_length = 0;
    std::uint64_t old_digest = 0;
    long old_at = 0; // where the old content lies in the journal
};

enum class Next { Entry, End, Bad };

Next next_entry(Reader& r, Entry& e)
{
    if (position(r) == r.end)
        return Next::End;
    if (!take(r, &e.kind, 1))
        return Next::Bad;
    bool whole = false;
    switch (e.kind) {
    case RANGE:
        whole = take_offset(r, e.offset) && take_offset(r, e.length) && e.length > 0;
        break;
    case REPLACED:
        whole = take_path(r, e.path, false) && take_path(r, e.link, true) && take_id(r, e.old_id) &&
                take_offset(r, e.new_length) && take_number(r, e.new_digest) &&
                take_offset(r, e.old_length);
        e.old_at = position(r);
        whole = whole && skip(r, static_cast<std::uint64_t>(e.old_length)) && take_number(r, e.old_digest);
        break;
    case CREATED:
        whole = take_path(r, e.path, false) && take_offset(r, e.new_length) && take_number(r, e.new_digest);
        break;
    default:
        break;
    }
    return whole ? Next::Entry : Next::Bad;
}

// Starts reading the entries of the journal open as `fd`, `size` bytes
// long, its record file's path going to `record`.
bool start_entries(Reader& r, int fd, long size, unsigned char* buf, std::size_t buf_size, char* record)
{
    start_reading(r, fd, HEADER_SIZE, size, buf, buf_size);
    return take_path(r, record, false);
}

// True if the hidden link `e` names is the replaced prompt file's old file.
bool link_is_old_file(const Entry& e)
{
    FileId id;
    return e.link[0] && sys_file_id(e.link, id) && id == e.old_id;
}

bool flush_other_directory(char* pending, const char* path);

// Removes the hidden link of each replaced prompt file the entries name,
// where it is still the old file, and makes those removals durable, so
// that no link outlives the journal that names it; false if the journal
// could not be read or a link could not be removed.
bool remove_links(Reader& r, Entry& e, long old_size)
{
    bool all = true;
    char pending[HOST_PATH_SIZE] = "";
    for (;;) {
        const Next next = next_entry(r, e);
        if (next == Next::End)
            return (!pending[0] || sys_sync_directory(pending)) && all;
        if (next == Next::Bad)
            return false;
        if (e.kind == RANGE && !skip(r, range_bytes(e.offset, e.length, old_size)))
            return false;
        if (e.kind == REPLACED && link_is_old_file(e))
            all = sys_unlink(e.link) && flush_other_directory(pending, e.link) && all;
    }
}

// Notes that names changed in the directory of `path`. Where that is not
// the directory `pending` names (HOST_PATH_SIZE bytes: "" none yet, "."
// the current one), the names of that one are made durable first, and
// `pending` then names the new one. False if the flush failed.
bool flush_other_directory(char* pending, const char* path)
{
    char dir[HOST_PATH_SIZE];
    directory_of(path, dir);
    if (!dir[0])
        std::strcpy(dir, ".");
    if (std::strcmp(dir, pending) == 0)
        return true;
    const bool flushed = !pending[0] || sys_sync_directory(pending);
    std::strcpy(pending, dir);
    return flushed;
}

// Gives each replaced prompt file its hidden link, as far as the file
// system lets it: a file without one is put back from its copy.
void make_links(Journal& j)
{
    if (j.replaced == 0)
        return;
    BinaryFile file;
    if (!binary_open_read(file, j.path))
        return;
    Reader r;
    Entry e;
    char record[HOST_PATH_SIZE];
    if (!start_entries(r, file.fd, HEADER_SIZE + static_cast<long>(j.body), j.buf, sizeof j.buf, record))
        return;
    // Not flushed here: the prompt file's batch flushes its directory after
    // the rename over it, and until then a link lost to a power cut leaves
    // the journal's copy to serve.
    for (Next next; (next = next_entry(r, e)) == Next::Entry;) {
        if (e.kind == RANGE && !skip(r, range_bytes(e.offset, e.length, j.old_size)))
            break;
        if (e.kind != REPLACED || !e.link[0])
            continue;
        if (!sys_link(e.path, e.link) && sys_links_unsupported())
            break;
    }
}

// ---- Recovering

struct Header {
    std::uint64_t body = 0;
    FileId record_id;
    long old_size = 0;
    long new_size = 0;
    std::uint64_t ranges = 0;
    std::uint64_t replaced = 0;
    std::uint64_t created = 0;
    bool done = false;
};

// Named temporary files found in one directory, each as its length (a
// byte) and its name; a name removed has its first byte cleared.
struct Leftovers {
    char dir[HOST_PATH_SIZE] = "";
    bool listed = false;
    char names[8192];
    std::size_t used = 0;
};

enum class Pass { Check, RollBack };

enum class Held { Old, New, Neither, Unreadable };

// A recovery's state: the journal, read entry by entry, and the buffers
// its checks share.
struct Recovering {
    const char* journal = nullptr;
    const char* record_name = nullptr; // as the caller names it
    int record_fd = -1;
    Recovery* out = nullptr;
    Header header;
    long size = 0; // the record file's
    BinaryFile file; // the journal
    Reader reader;
    Entry entry;
    char record[HOST_PATH_SIZE];  // the record file's path in the journal
    char pending[HOST_PATH_SIZE] = ""; // a directory whose names changed, not flushed yet
    bool names_changed = false;
    Leftovers leftovers;
    unsigned char old_piece[SECTOR_SIZE];
    unsigned char piece[SECTOR_SIZE];
    unsigned char chunk[CHUNK_SIZE];
    unsigned char read_buf[READ_BUFFER_SIZE];
};

bool stop(Recovering& w, Recovered outcome, const char* name)
{
    w.out->outcome = outcome;
    std::size_t n = std::strlen(name);
    if (n >= sizeof w.out->name)
        n = sizeof w.out->name - 1;
    std::memcpy(w.out->name, name, n);
    w.out->name[n] = '\0';
    return false;
}

// The journal's header; CutShort for one never written (zeros) or whose
// checksum fails, Foreign for a file that is no journal of this format,
// Failed if it could not be read, else Nothing.
Recovered read_header(Recovering& w, long size)
{
    unsigned char head[HEADER_SIZE] = {};
    const std::size_t n = static_cast<std::size_t>(size < HEADER_SIZE ? size : HEADER_SIZE);
    if (!read_fully(w.file.fd, 0, head, n))
        return Recovered::Failed;
    if (all_zero(head, n))
        return Recovered::CutShort;
    if (size < HEADER_SIZE || std::memcmp(head, MAGIC, sizeof MAGIC) != 0 || load(head + AT_VERSION, 4) != VERSION)
        return Recovered::Foreign;
    Header& h = w.header;
    h.body = load(head + AT_BODY, 8);
    const std::uint64_t has = static_cast<std::uint64_t>(size - HEADER_SIZE);
    if (has < h.body)
        return Recovered::CutShort;
    if (has > h.body)
        return Recovered::Foreign;
    start_reading(w.reader, w.file.fd, HEADER_SIZE, size, w.read_buf, sizeof w.read_buf);
    std::uint64_t sum = DIGEST_START;
    for (std::uint64_t left = h.body; left > 0;) {
        const std::size_t k = left < CHUNK_SIZE ? static_cast<std::size_t>(left) : CHUNK_SIZE;
        if (!take(w.reader, w.chunk, k))
            return Recovered::Failed;
        sum = digest_more(sum, w.chunk, k);
        left -= k;
    }
    sum = digest_more(sum, head + AT_BODY, HEADER_SIZE - AT_BODY);
    if (sum != load(head + AT_CHECKSUM, 8))
        return Recovered::CutShort;
    h.record_id.device = load(head + AT_DEVICE, 8);
    h.record_id.inode = load(head + AT_INODE, 8);
    const std::uint64_t old_size = load(head + AT_OLD_SIZE, 8), new_size = load(head + AT_NEW_SIZE, 8);
    if (old_size > new_size || new_size > static_cast<std::uint64_t>(LONG_MAX))
        return Recovered::Foreign;
    h.old_size = static_cast<long>(old_size);
    h.new_size = static_cast<long>(new_size);
    h.ranges = load(head + AT_RANGES, 8);
    h.replaced = load(head + AT_REPLACED, 8);
    h.created = load(head + AT_CREATED, 8);
    h.done = load(head + AT_MARK, 4) == DONE_MARK;
    return Recovered::Nothing;
}

// Whether `n` bytes of the record file at `at` hold the piece's old bytes
// (`old_piece`, for a piece before the old size) or its new ones. A piece
// past the old size counts as old where the file does not hold it whole
// or holds zeros there (extended, but the bytes did not survive): the
// rollback cuts it off.
Held piece_held(Recovering& w, long at, std::size_t n, std::uint64_t new_digest)
{
    long avail = w.size - at;
    if (avail < 0)
        avail = 0;
    if (avail > static_cast<long>(n))
        avail = static_cast<long>(n);
    if (avail > 0 && !read_fully(w.record_fd, at, w.piece, static_cast<std::size_t>(avail)))
        return Held::Unreadable;
    const bool whole = avail == static_cast<long>(n);
    const bool is_new = whole && digest(w.piece, n) == new_digest;
    const bool is_old = at < w.header.old_size ? whole && std::memcmp(w.piece, w.old_piece, n) == 0
                                               : !whole || all_zero(w.piece, n);
    return is_old ? Held::Old : is_new ? Held::New : Held::Neither;
}

bool check_range(Recovering& w, Pass pass)
{
    const Entry& e = w.entry;
    const long end = e.offset + e.length;
    if (e.length > w.header.new_size - e.offset)
        return stop(w, Recovered::Foreign, w.journal);
    bool put_back = false;
    for (long at = e.offset; at < end;) {
        const long to = piece_end(at, end, w.header.old_size);
        const std::size_t n = static_cast<std::size_t>(to - at);
        const bool before_old = at < w.header.old_size;
        std::uint64_t new_digest;
        if ((before_old && !take(w.reader, w.old_piece, n)) || !take_number(w.reader, new_digest))
            return stop(w, w.reader.failed ? Recovered::Failed : Recovered::Foreign, w.journal);
        // Past the old size the truncation has put everything back.
        if (pass == Pass::Check || before_old) {
            const Held held = piece_held(w, at, n, new_digest);
            if (held == Held::Unreadable)
                return stop(w, Recovered::Failed, w.record_name);
            if (held == Held::Neither)
                return stop(w, Recovered::Conflict, w.record_name);
            put_back = put_back || held == Held::New;
            if (pass == Pass::RollBack && held == Held::New && !sys_write_at(w.record_fd, at, w.old_piece, n))
                return stop(w, Recovered::Failed, w.record_name);
        }
        at = to;
    }
    if (pass == Pass::Check && put_back)
        ++w.out->ranges;
    return true;
}

// What a file holds: `exists` false where there is none. False if it
// could not be read.
bool file_content(Recovering& w, const char* path, bool& exists, long& length, std::uint64_t& sum)
{
    FileId id;
    exists = sys_file_id(path, id);
    if (!exists)
        return true;
    BinaryFile file;
    file.fd = sys_open_read_regular(path);
    length = file.fd >= 0 ? binary_size(file) : -1;
    if (length < 0)
        return false;
    sum = DIGEST_START;
    for (long at = 0; at < length;) {
        const long got = binary_read_at(file, at, w.chunk, sizeof w.chunk);
        if (got <= 0)
            return false;
        sum = digest_more(sum, w.chunk, static_cast<std::size_t>(got));
        at += got;
    }
    return true;
}

// Whether the file at `path` holds the entry's old or its new content.
Held file_held(Recovering& w, const char* path)
{
    const Entry& e = w.entry;
    bool exists;
    long length = 0;
    std::uint64_t sum = 0;
    if (!file_content(w, path, exists, length, sum))
        return Held::Unreadable;
    if (exists && length == e.old_length && sum == e.old_digest)
        return Held::Old;
    if (exists && length == e.new_length && sum == e.new_digest)
        return Held::New;
    return Held::Neither;
}

// Notes a change of names in the directory of `path`, flushing the one
// changed before if it is another.
bool names_changed_beside(Recovering& w, const char* path)
{
    w.names_changed = true;
    return flush_other_directory(w.pending, path) || stop(w, Recovered::Failed, w.pending);
}

#ifndef _WIN32
// Keeps a name of the listed directory that has the shape of a named
// temporary file.
void note_leftover(void* context, const char* name)
{
    Leftovers& l = *static_cast<Leftovers*>(context);
    const std::size_t n = std::strlen(name);
    if (n < 1 + 1 + 1 + TEMP_SUFFIX || n > NAME_LIMIT || name[0] != '.' || name[n - TEMP_SUFFIX - 1] != '.' ||
        l.used + 1 + n > sizeof l.names)
        return;
    for (std::size_t i = n - TEMP_SUFFIX; i < n; ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return;
    }
    l.names[l.used] = static_cast<char>(n);
    std::memcpy(l.names + l.used + 1, name, n);
    l.used += 1 + n;
}

// Removes the named temporary files beside `path` that were to replace
// it; false if a flush of names failed.
bool sweep_temp_files(Recovering& w, const char* path)
{
    Leftovers& l = w.leftovers;
    const std::size_t dir_len = directory_length(path);
    if (!l.listed || std::strncmp(l.dir, path, dir_len) != 0 || l.dir[dir_len]) {
        directory_of(path, l.dir);
        l.used = 0;
        l.listed = true;
        sys_list_names(l.dir, note_leftover, &l);
    }
    const char* base = path + dir_len;
    std::size_t base_len = std::strlen(base);
    if (base_len > TEMP_BASE_LIMIT)
        base_len = TEMP_BASE_LIMIT;
    char temp[HOST_PATH_SIZE];
    for (std::size_t at = 0; at < l.used; at += 1 + static_cast<unsigned char>(l.names[at])) {
        char* name = l.names + at + 1;
        const std::size_t n = static_cast<unsigned char>(l.names[at]);
        if (name[0] != '.' || n != 1 + base_len + 1 + TEMP_SUFFIX || std::memcmp(name + 1, base, base_len) != 0 ||
            !join(temp, path, dir_len, name, n))
            continue;
        if (sys_unlink(temp)) {
            name[0] = '\0';
            if (!names_changed_beside(w, path))
                return false;
        }
    }
    return true;
}
#else
// The Windows host lists no names (it matches them itself): there the
// temporary files a cut left stay.
bool sweep_temp_files(Recovering&, const char*)
{
    return true;
}
#endif

// Writes the replaced prompt file's old content from the journal to a
// new file put in its place.
bool rewrite_old_content(Recovering& w)
{
    const Entry& e = w.entry;
    OutputRules rules;
    rules.regular_only = true;
    OutputFile file;
    if (!output_create(file, e.path, rules))
        return false;
    for (long at = 0; at < e.old_length;) {
        long k = e.old_length - at;
        if (k > static_cast<long>(sizeof w.chunk))
            k = static_cast<long>(sizeof w.chunk);
        if (!read_fully(w.file.fd, e.old_at + at, w.chunk, static_cast<std::size_t>(k)) ||
            !output_write(file, w.chunk, static_cast<std::size_t>(k)))
            return false;
        at += k;
    }
    return output_commit(file) != Placed::No;
}

bool check_replaced(Recovering& w, Pass pass)
{
    const Entry& e = w.entry;
    const Held held = file_held(w, e.path);
    if (held == Held::Unreadable)
        return stop(w, Recovered::Failed, e.path);
    if (held == Held::Neither)
        return stop(w, Recovered::Conflict, e.path);
    if (pass == Pass::Check)
        return true;
    if (held == Held::New) {
        // The old file itself where its link is still there, whole.
        const bool by_link = link_is_old_file(e) && file_held(w, e.link) == Held::Old;
        if (by_link ? !sys_replace(e.link, e.path) : !rewrite_old_content(w))
            return stop(w, Recovered::Failed, e.path);
        ++w.out->restored;
        if (!names_changed_beside(w, e.path))
            return false;
    } else if (link_is_old_file(e)) {
        if (!sys_unlink(e.link))
            return stop(w, Recovered::Failed, e.link);
        if (!names_changed_beside(w, e.path))
            return false;
    }
    return sweep_temp_files(w, e.path);
}

bool check_created(Recovering& w, Pass pass)
{
    const Entry& e = w.entry;
    bool exists;
    long length = 0;
    std::uint64_t sum = 0;
    if (!file_content(w, e.path, exists, length, sum))
        return stop(w, Recovered::Failed, e.path);
    if (exists && (length != e.new_length || sum != e.new_digest))
        return stop(w, Recovered::Conflict, e.path);
    if (pass == Pass::Check)
        return true;
    if (exists) {
        if (!sys_unlink(e.path))
            return stop(w, Recovered::Failed, e.path);
        ++w.out->removed;
        if (!names_changed_beside(w, e.path))
            return false;
    }
    return sweep_temp_files(w, e.path);
}

// One pass over the entries: checking each, or putting each back. False
// where it stopped, the outcome set.
bool walk(Recovering& w, Pass pass)
{
    if (!start_entries(w.reader, w.file.fd, HEADER_SIZE + static_cast<long>(w.header.body), w.read_buf,
                       sizeof w.read_buf, w.record))
        return stop(w, w.reader.failed ? Recovered::Failed : Recovered::Foreign, w.journal);
    std::uint64_t ranges = 0, replaced = 0, created = 0;
    long range_end = 0;
    for (;;) {
        const Next next = next_entry(w.reader, w.entry);
        if (next == Next::End)
            break;
        if (next == Next::Bad)
            return stop(w, w.reader.failed ? Recovered::Failed : Recovered::Foreign, w.journal);
        bool going = false;
        switch (w.entry.kind) {
        case RANGE:
            ++ranges;
            if (w.entry.offset < range_end)
                return stop(w, Recovered::Foreign, w.journal);
            range_end = w.entry.offset + w.entry.length;
            going = check_range(w, pass);
            break;
        case REPLACED:
            ++replaced;
            going = check_replaced(w, pass);
            break;
        default:
            ++created;
            going = check_created(w, pass);
            break;
        }
        if (!going)
            return false;
    }
    const Header& h = w.header;
    if (ranges != h.ranges || replaced != h.replaced || created != h.created)
        return stop(w, Recovered::Foreign, w.journal);
    return true;
}

// Removes a journal that is done with, as far as it can: one left is
// marked done, and the next run removes it.
void remove_journal(Recovering& w)
{
    binary_close(w.file);
    sys_unlink(w.journal);
}

// Rolls back the run of a complete journal not marked done.
void roll_back(Recovering& w)
{
    char real[HOST_PATH_SIZE];
    FileId id;
    const bool found = sys_resolve(w.record_name, real, sizeof real) && sys_file_id(real, id);
    if (!start_entries(w.reader, w.file.fd, HEADER_SIZE + static_cast<long>(w.header.body), w.read_buf,
                       sizeof w.read_buf, w.record)) {
        stop(w, w.reader.failed ? Recovered::Failed : Recovered::Foreign, w.journal);
        return;
    }
    // Its identity, or where a file system numbers its files anew at each
    // mount (FAT), its path.
    if (!found || !(id == w.header.record_id || std::strcmp(real, w.record) == 0)) {
        stop(w, Recovered::Foreign, w.journal);
        return;
    }
    w.size = sys_file_size(w.record_fd);
    if (w.size < 0) {
        stop(w, Recovered::Failed, w.record_name);
        return;
    }
    if (w.size < w.header.old_size || w.size > w.header.new_size) {
        stop(w, Recovered::Conflict, w.record_name);
        return;
    }
    if (!walk(w, Pass::Check))
        return;
    if (w.size > w.header.old_size && !sys_truncate(w.record_fd, w.header.old_size)) {
        stop(w, Recovered::Failed, w.record_name);
        return;
    }
    w.size = w.header.old_size;
    if (!walk(w, Pass::RollBack))
        return;
    if (!sys_sync_file(w.record_fd)) {
        stop(w, Recovered::Failed, w.record_name);
        return;
    }
    if (w.pending[0] && !sys_sync_directory(w.pending)) {
        stop(w, Recovered::Failed, w.pending);
        return;
    }
    if (w.names_changed)
        forget_names();
    unsigned char mark[4];
    store(mark, DONE_MARK, 4);
    if (!sys_write_at(w.file.fd, AT_MARK, mark, sizeof mark) || !sys_sync_file(w.file.fd)) {
        stop(w, Recovered::Failed, w.journal);
        return;
    }
    remove_journal(w);
    w.out->outcome = Recovered::RolledBack;
}

void recover(const char* journal, const char* record_name, int record_fd, Recovery& out)
{
    out = Recovery();
    FileId id;
    if (!sys_file_id(journal, id))
        return;
    Recovering w;
    w.journal = journal;
    w.record_name = record_name;
    w.record_fd = record_fd;
    w.out = &out;
    if (!binary_open_update(w.file, journal)) {
        stop(w, sys_is_directory(journal) ? Recovered::Foreign : Recovered::Failed, journal);
        return;
    }
    const long size = binary_size(w.file);
    const Recovered found = size < 0 ? Recovered::Failed : read_header(w, size);
    if (found == Recovered::CutShort) {
        binary_close(w.file);
        if (sys_unlink(journal))
            out.outcome = Recovered::CutShort;
        else
            stop(w, Recovered::Failed, journal);
    } else if (found != Recovered::Nothing) {
        stop(w, found, journal);
    } else if (w.header.done) {
        if (!start_entries(w.reader, w.file.fd, size, w.read_buf, sizeof w.read_buf, w.record) ||
            !remove_links(w.reader, w.entry, w.header.old_size)) {
            stop(w, Recovered::Failed, journal);
            return;
        }
        remove_journal(w);
        out.outcome = Recovered::Finished;
    } else {
        roll_back(w);
    }
}

} // namespace

bool journal_path(const char* record_path, char* out)
{
    char real[HOST_PATH_SIZE];
    return sys_resolve(record_path, real, sizeof real) && name_beside(real, "$J~", true, out);
}

Journal::~Journal()
{
    if (fd >= 0)
        sys_close(fd);
}

JournalOpen journal_begin(Journal& j, const char* record_path, int record_fd, long old_size, long new_size)
{
    if (j.state != JournalState::Closed || old_size < 0 || new_size < old_size || sys_file_size(record_fd) != old_size ||
        std::strlen(record_path) >= sizeof j.record_path || !journal_path(record_path, j.path) ||
        !sys_resolve(record_path, j.record, sizeof j.record) || !sys_file_id(j.record, j.record_id))
        return JournalOpen::Failed;
    std::strcpy(j.record_path, record_path);
    const int made = sys_create_exclusive(j.path, 0666);
    if (made < 0) {
        if (sys_name_taken())
            return JournalOpen::Taken;
        char dir[HOST_PATH_SIZE];
        directory_of(j.path, dir);
        return sys_may_create_in(dir) ? JournalOpen::Failed : JournalOpen::Impossible;
    }
    // Opened again, for reading too: its header is written in place later
    // through the same descriptor (and the fault host reads the bytes a
    // write in place covers).
    j.state = JournalState::Adding;
    j.fd = sys_close(made) ? sys_open_update(j.path) : -1;
    j.record_fd = record_fd;
    j.old_size = old_size;
    j.new_size = new_size;
    j.range_end = 0;
    j.ranges = j.replaced = j.created = 0;
    j.body = 0;
    j.checksum = DIGEST_START;
    j.used = 0;
    // The header's place; it is written last.
    const unsigned char zeros[HEADER_SIZE] = {};
    if (j.fd < 0 || !sys_write_all(j.fd, zeros, sizeof zeros) || !put_path(j, j.record)) {
        j.state = JournalState::Broken;
        journal_clean(j);
        return JournalOpen::Failed;
    }
    return JournalOpen::Made;
}

bool journal_add_range(Journal& j, long offset, const unsigned char* old_bytes, std::size_t old_length,
                       const unsigned char* new_bytes, std::size_t length)
{
    if (j.state != JournalState::Adding || offset < j.range_end || offset > j.new_size || length == 0 ||
        length > static_cast<std::size_t>(j.new_size - offset))
        return false;
    const long end = offset + static_cast<long>(length);
    const long before_old = j.old_size <= offset ? 0 : j.old_size < end ? j.old_size - offset : end - offset;
    if (old_length != static_cast<std::size_t>(before_old) || !put_number(j, RANGE, 1) ||
        !put_number(j, static_cast<std::uint64_t>(offset), 8) || !put_number(j, length, 8))
        return false;
    for (long at = offset; at < end;) {
        const long to = piece_end(at, end, j.old_size);
        const std::size_t from = static_cast<std::size_t>(at - offset), n = static_cast<std::size_t>(to - at);
        if ((at < j.old_size && !put(j, old_bytes + from, n)) || !put_number(j, digest(new_bytes + from, n), 8))
            return false;
        at = to;
    }
    j.range_end = end;
    ++j.ranges;
    return true;
}

bool journal_add_replaced(Journal& j, const char* prompt_path, const char* new_text, std::size_t new_length)
{
    char real[HOST_PATH_SIZE];
    char link[HOST_PATH_SIZE];
    FileId id;
    BinaryFile file;
    if (j.state != JournalState::Adding || !sys_resolve(prompt_path, real, sizeof real) || !sys_file_id(real, id))
        return false;
    file.fd = sys_open_read_regular(real);
    const long size = file.fd >= 0 ? binary_size(file) : -1;
    if (size < 0)
        return false;
    if (!name_beside(real, "$L~", false, link))
        link[0] = '\0';
    if (!put_number(j, REPLACED, 1) || !put_path(j, real) || !put_path(j, link) || !put_number(j, id.device, 8) ||
        !put_number(j, id.inode, 8) || !put_number(j, new_length, 8) ||
        !put_number(j, digest(new_text, new_length), 8) || !put_number(j, static_cast<std::uint64_t>(size), 8))
        return false;
    std::uint64_t old = DIGEST_START;
    unsigned char chunk[CHUNK_SIZE];
    for (long at = 0; at < size;) {
        long k = size - at;
        if (k > static_cast<long>(sizeof chunk))
            k = static_cast<long>(sizeof chunk);
        if (!read_fully(file.fd, at, chunk, static_cast<std::size_t>(k))) {
            j.state = JournalState::Broken;
            return false;
        }
        old = digest_more(old, chunk, static_cast<std::size_t>(k));
        if (!put(j, chunk, static_cast<std::size_t>(k)))
            return false;
        at += k;
    }
    if (!put_number(j, old, 8))
        return false;
    ++j.replaced;
    return true;
}

bool journal_add_created(Journal& j, const char* prompt_path, const char* new_text, std::size_t new_length)
{
    char path[HOST_PATH_SIZE];
    if (j.state != JournalState::Adding || !absolute_path(prompt_path, path) || !put_number(j, CREATED, 1) ||
        !put_path(j, path) || !put_number(j, new_length, 8) || !put_number(j, digest(new_text, new_length), 8))
        return false;
    ++j.created;
    return true;
}

bool journal_seal(Journal& j)
{
    if (j.state != JournalState::Adding)
        return false;
    unsigned char header[HEADER_SIZE] = {};
    std::memcpy(header, MAGIC, sizeof MAGIC);
    store(header + AT_VERSION, VERSION, 4);
    store(header + AT_BODY, j.body, 8);
    store(header + AT_DEVICE, j.record_id.device, 8);
    store(header + AT_INODE, j.record_id.inode, 8);
    store(header + AT_OLD_SIZE, static_cast<std::uint64_t>(j.old_size), 8);
    store(header + AT_NEW_SIZE, static_cast<std::uint64_t>(j.new_size), 8);
    store(header + AT_RANGES, static_cast<std::uint64_t>(j.ranges), 8);
    store(header + AT_REPLACED, static_cast<std::uint64_t>(j.replaced), 8);
    store(header + AT_CREATED, static_cast<std::uint64_t>(j.created), 8);
    store(header + AT_CHECKSUM, digest_more(j.checksum, header + AT_BODY, HEADER_SIZE - AT_BODY), 8);
    char dir[HOST_PATH_SIZE];
    directory_of(j.path, dir);
    if (!spill(j) || !sys_write_at(j.fd, 0, header, sizeof header) || !sys_sync_file(j.fd) ||
        !sys_sync_directory(dir)) {
        j.state = JournalState::Broken;
        return false;
    }
    j.state = JournalState::Sealed;
    make_links(j);
    return true;
}

bool journal_mark_done(Journal& j)
{
    if (j.state != JournalState::Sealed)
        return false;
    // Marked from here on: the mark may reach the file even if a call fails.
    j.state = JournalState::Marked;
    unsigned char mark[4];
    store(mark, DONE_MARK, 4);
    return sys_write_at(j.fd, AT_MARK, mark, sizeof mark) && sys_sync_file(j.fd);
}

void journal_clean(Journal& j)
{
    if (j.fd >= 0)
        sys_close(j.fd);
    j.fd = -1;
    if (j.state == JournalState::Closed)
        return;
    // A journal that still names a link stays, for the next run to finish.
    bool links_gone = true;
    if (j.replaced > 0 && (j.state == JournalState::Sealed || j.state == JournalState::Marked)) {
        BinaryFile file;
        Reader r;
        Entry e;
        char record[HOST_PATH_SIZE];
        links_gone = binary_open_read(file, j.path) &&
                     start_entries(r, file.fd, HEADER_SIZE + static_cast<long>(j.body), j.buf, sizeof j.buf, record) &&
                     remove_links(r, e, j.old_size);
    }
    if (links_gone)
        sys_unlink(j.path);
    j.state = JournalState::Closed;
}

bool journal_roll_back(Journal& j, Recovery& out)
{
    out = Recovery();
    if (j.state != JournalState::Sealed && j.state != JournalState::Marked) {
        // Nothing changes before the journal is sealed.
        if (j.state != JournalState::Closed)
            out.outcome = Recovered::CutShort;
        journal_clean(j);
        return true;
    }
    if (j.state == JournalState::Marked) {
        const unsigned char open[4] = {};
        if (!sys_write_at(j.fd, AT_MARK, open, sizeof open) || !sys_sync_file(j.fd)) {
            out.outcome = Recovered::Failed;
            std::strcpy(out.name, j.path);
            return false;
        }
    }
    sys_close(j.fd);
    j.fd = -1;
    j.state = JournalState::Closed;
    recover(j.path, j.record_path, j.record_fd, out);
    return out.outcome == Recovered::RolledBack;
}

bool journal_present(const char* record_path)
{
    char path[HOST_PATH_SIZE];
    FileId id;
    return journal_path(record_path, path) && sys_file_id(path, id);
}

void journal_recover(const char* record_path, int record_fd, Recovery& out)
{
    char path[HOST_PATH_SIZE];
    if (!journal_path(record_path, path)) {
        out = Recovery();
        return;
    }
    recover(path, record_path, record_fd, out);
}
