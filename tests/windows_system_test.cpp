// The Windows host's calls for a journal beside the record file, on real
// files: cutting and filling an open file, removing and linking names,
// resolving a path, and the lock that must leave the bytes readable.
#include "../host/dos_name.h"
#include "../host/system.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>

// How a failed expectation shows a lock's outcome.
void PrintTo(SysLock lock, std::ostream* out)
{
    const char* names[] = {"Taken", "Busy", "Unsupported", "Failed"};
    *out << names[static_cast<int>(lock)];
}

namespace {

// A descriptor closed with the test, before its TempDir goes: Windows
// removes no open file.
struct Fd {
    int fd;
    explicit Fd(int opened) : fd(opened) {}
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void close()
    {
        if (fd >= 0)
            sys_close(fd);
        fd = -1;
    }
};

std::string read_at(int fd, long offset, std::size_t n)
{
    std::string bytes(n, '\0');
    long got = sys_read_at(fd, offset, &bytes[0], n);
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
}

std::string resolved(const std::string& path)
{
    char out[HOST_PATH_SIZE];
    return sys_resolve(path.c_str(), out, sizeof out) ? out : "<none>";
}

TEST(WindowsTruncate, CutsOrFillsWithZerosAndKeepsThePosition)
{
    const std::string old = "0123456789";
    struct Case { long size; std::string left; } cases[] = {
        {4, "0123"},
        {0, ""},
        {10, old},
        {13, old + std::string(3, '\0')},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir / "f", old);
        Fd f(sys_open_update((dir / "f").c_str()));
        ASSERT_GE(f.fd, 0);
        ASSERT_TRUE(sys_seek(f.fd, 7));
        ASSERT_TRUE(sys_truncate(f.fd, c.size)) << c.size;
        EXPECT_EQ(sys_file_size(f.fd), c.size);
        EXPECT_EQ(read_file(dir / "f"), c.left) << c.size;
        // The next write lands where the descriptor stood, past a cut end too.
        ASSERT_TRUE(sys_write_all(f.fd, "X", 1));
        std::string after = c.left;
        after.resize(std::max<std::size_t>(after.size(), 8), '\0');
        after[7] = 'X';
        f.close();
        EXPECT_EQ(read_file(dir / "f"), after) << c.size;
    }
}

TEST(WindowsTruncate, OnlyThroughADescriptorThatWrites)
{
    TempDir dir;
    write_file(dir / "f", "0123456789");
    Fd reading(sys_open_read((dir / "f").c_str()));
    ASSERT_GE(reading.fd, 0);
    EXPECT_FALSE(sys_truncate(reading.fd, 4));
    Fd updating(sys_open_update((dir / "f").c_str()));
    ASSERT_GE(updating.fd, 0);
    EXPECT_FALSE(sys_truncate(updating.fd, -1));
    EXPECT_EQ(read_file(dir / "f"), "0123456789");

    // A file made exclusively is open for writing only, as a journal is.
    Fd made(sys_create_exclusive((dir / "j").c_str(), 0644));
    ASSERT_GE(made.fd, 0);
    ASSERT_TRUE(sys_write_all(made.fd, "journal", 7));
    EXPECT_TRUE(sys_truncate(made.fd, 3));
    EXPECT_TRUE(sys_sync_file(made.fd));
    made.close();
    EXPECT_EQ(read_file(dir / "j"), "jou");
}

TEST(WindowsUnlink, GoneOrNeverThere)
{
    TempDir dir;
    write_file(dir / "f", "x");
    EXPECT_TRUE(sys_unlink((dir / "f").c_str()));
    EXPECT_FALSE(file_exists(dir / "f"));
    EXPECT_TRUE(sys_unlink((dir / "f").c_str()));
    EXPECT_TRUE(sys_unlink((dir / "no/such").c_str()));
    // A directory is not a name this call removes.
    make_dir(dir / "d");
    EXPECT_FALSE(sys_unlink((dir / "d").c_str()));
    EXPECT_TRUE(sys_is_directory((dir / "d").c_str()));
}

// The C runtime opens files without FILE_SHARE_DELETE: while such a
// descriptor is open the name can be neither removed nor replaced.
TEST(WindowsUnlink, AFileOpenThroughTheRuntimeKeepsItsName)
{
    TempDir dir;
    write_file(dir / "f", "old");
    write_file(dir / "new", "new");
    Fd open(sys_open_read((dir / "f").c_str()));
    ASSERT_GE(open.fd, 0);
    EXPECT_FALSE(sys_unlink((dir / "f").c_str()));
    EXPECT_FALSE(sys_replace((dir / "new").c_str(), (dir / "f").c_str()));
    EXPECT_EQ(read_file(dir / "f"), "old");
    EXPECT_EQ(read_file(dir / "new"), "new");
    open.close();
    EXPECT_TRUE(sys_unlink((dir / "f").c_str()));
    EXPECT_FALSE(file_exists(dir / "f"));
}

// A file made exclusively shares its deletion: it can be removed while
// still open and written, and is gone once closed.
TEST(WindowsUnlink, AFileMadeExclusivelyGoesWhileOpen)
{
    TempDir dir;
    Fd made(sys_create_exclusive((dir / "j").c_str(), 0644));
    ASSERT_GE(made.fd, 0);
    EXPECT_TRUE(sys_unlink((dir / "j").c_str()));
    EXPECT_TRUE(sys_write_all(made.fd, "x", 1));
    made.close();
    EXPECT_FALSE(file_exists(dir / "j"));
}

TEST(WindowsLink, ASecondNameForTheSameFile)
{
    TempDir dir;
    write_file(dir / "a", "0123");
    ASSERT_TRUE(sys_link((dir / "a").c_str(), (dir / "b").c_str()));
    EXPECT_TRUE(sys_same_file((dir / "a").c_str(), (dir / "b").c_str()));
    {
        Fd b(sys_open_update((dir / "b").c_str()));
        ASSERT_GE(b.fd, 0);
        ASSERT_TRUE(sys_write_at(b.fd, 1, "X", 1));
    }
    EXPECT_EQ(read_file(dir / "a"), "0X23");
    EXPECT_TRUE(sys_unlink((dir / "a").c_str()));
    EXPECT_EQ(read_file(dir / "b"), "0X23");

    // A file still open from its exclusive making, as a journal being
    // written is, can be given its second name.
    Fd made(sys_create_exclusive((dir / "j.tmp").c_str(), 0644));
    ASSERT_GE(made.fd, 0);
    ASSERT_TRUE(sys_write_all(made.fd, "journal", 7));
    ASSERT_TRUE(sys_sync_file(made.fd));
    EXPECT_TRUE(sys_link((dir / "j.tmp").c_str(), (dir / "j").c_str()));
    made.close();
    EXPECT_EQ(read_file(dir / "j"), "journal");
}

TEST(WindowsLink, AnOrdinaryFailureIsNotAFileSystemWithoutLinks)
{
    TempDir dir;
    write_file(dir / "a", "a");
    write_file(dir / "taken", "taken");
    struct Case { std::string from, to; } cases[] = {
        {"a", "taken"},
        {"missing", "b"},
        {"a", "no/such/b"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(sys_link((dir / c.from).c_str(), (dir / c.to).c_str())) << c.from << " " << c.to;
        EXPECT_FALSE(sys_links_unsupported()) << c.from << " " << c.to;
    }
    EXPECT_EQ(read_file(dir / "taken"), "taken");
}

// Under Wine the Linux root is drive Z:, and /dev/shm a file system of its
// own: a link there from the temporary directory crosses volumes.
TEST(WindowsLink, AnotherVolumeTakesNoLink)
{
    const std::string other = "Z:/dev/shm/zeltest.link";
    if (!sys_is_directory("Z:/dev/shm"))
        GTEST_SKIP() << "no second volume at Z:/dev/shm";
    TempDir dir;
    write_file(dir / "a", "a");
    if (sys_link((dir / "a").c_str(), other.c_str())) {
        sys_unlink(other.c_str());
        GTEST_SKIP() << "Z:/dev/shm is on the temporary directory's volume";
    }
    EXPECT_TRUE(sys_links_unsupported());
    // The next failure says what it is of its own.
    EXPECT_FALSE(sys_link((dir / "missing").c_str(), (dir / "b").c_str()));
    EXPECT_FALSE(sys_links_unsupported());
}

TEST(WindowsResolve, TheFullPathAsTheOtherCallsReadIt)
{
    TempDir dir;
    make_dir(dir / "Sub");
    write_file(dir / "Sub/Name.TXT", "x");
    const std::string base = resolved(dir.path);
    ASSERT_GE(base.size(), 3u) << base;
    EXPECT_EQ(base.substr(1, 2), ":\\") << base;
    EXPECT_TRUE(sys_same_file(base.c_str(), dir.path.c_str()));

    const std::string full = base + "\\Sub\\Name.TXT";
    EXPECT_EQ(resolved(dir / "sub/../SUB/./name.txt"), full);
    EXPECT_EQ(resolved(dir / "Sub"), base + "\\Sub");

    const auto was = std::filesystem::current_path();
    ASSERT_TRUE(sys_change_directory((dir / "Sub").c_str()));
    EXPECT_EQ(resolved("name.txt"), full);
    EXPECT_EQ(resolved("..\\sub\\NAME.txt"), full);
    std::filesystem::current_path(was);

    EXPECT_EQ(resolved(dir / "Sub/missing"), "<none>");
    EXPECT_EQ(resolved(dir / "Sub/Name.TXT/x"), "<none>");
}

TEST(WindowsResolve, OnlyIntoABufferItFits)
{
    TempDir dir;
    write_file(dir / "f", "x");
    const std::string full = resolved(dir / "f");
    ASSERT_NE(full, "<none>");
    char out[HOST_PATH_SIZE];
    EXPECT_TRUE(sys_resolve((dir / "f").c_str(), out, full.size() + 1));
    EXPECT_EQ(std::string(out), full);
    EXPECT_FALSE(sys_resolve((dir / "f").c_str(), out, full.size()));
    EXPECT_FALSE(sys_resolve((dir / "f").c_str(), out, 0));
}

// A name with a character outside ASCII comes back in the bytes the other
// calls take (the ANSI code page), not in UTF-8.
TEST(WindowsResolve, ANameOutsideAsciiStillNamesTheFile)
{
    TempDir dir;
    const std::string name = dir / "caf\xE9";
    Fd made(sys_create_exclusive(name.c_str(), 0644));
    if (made.fd < 0)
        GTEST_SKIP() << "the ANSI code page has no character 0xE9";
    made.close();
    const std::string full = resolved(name);
    ASSERT_NE(full, "<none>");
    EXPECT_TRUE(sys_same_file(full.c_str(), name.c_str())) << full;
    Fd again(sys_open_read(full.c_str()));
    EXPECT_GE(again.fd, 0) << full;
}

// Two descriptors of one file in one process hold locks of their own, as
// two runs would; neither lock keeps anyone from the file's bytes. (Wine
// does not enforce locks on reads and writes, Windows does: only there do
// the reads and writes prove that no byte of the data is locked.)
TEST(WindowsLock, ExclusiveKeepsOtherLocksOutButNotReadsOrWrites)
{
    TempDir dir;
    const std::string records = record('T', "one") + record('T', "two") + record('T', "three");
    write_file(dir / "f", records);
    Fd a(sys_open_update((dir / "f").c_str()));
    Fd b(sys_open_update((dir / "f").c_str()));
    ASSERT_GE(a.fd, 0);
    ASSERT_GE(b.fd, 0);
    ASSERT_EQ(sys_lock(a.fd, true), SysLock::Taken);
    EXPECT_EQ(sys_lock(b.fd, true), SysLock::Busy);
    EXPECT_EQ(sys_lock(b.fd, false), SysLock::Busy);

    EXPECT_EQ(read_at(a.fd, 0, records.size()), records);
    EXPECT_EQ(read_at(b.fd, 0, records.size()), records);
    EXPECT_EQ(read_file(dir / "f"), records);
    ASSERT_TRUE(sys_write_at(b.fd, 81, "TWO", 3));
    ASSERT_TRUE(sys_write_at(a.fd, 161, "THREE", 5));
    EXPECT_TRUE(sys_sync_file(a.fd));
    EXPECT_TRUE(sys_sync_file(b.fd));
    const std::string changed = record('T', "one") + record('T', "TWO") + record('T', "THREE");
    EXPECT_EQ(read_at(a.fd, 0, changed.size()), changed);
    EXPECT_EQ(read_at(b.fd, 0, changed.size()), changed);
    ASSERT_TRUE(sys_truncate(b.fd, 240 + 80));
    ASSERT_TRUE(sys_truncate(b.fd, 240));
    EXPECT_EQ(read_file(dir / "f"), changed);

    // Closing another descriptor of the file keeps the lock; closing its own ends it.
    b.close();
    Fd c(sys_open_read((dir / "f").c_str()));
    ASSERT_GE(c.fd, 0);
    EXPECT_EQ(sys_lock(c.fd, false), SysLock::Busy);
    a.close();
    EXPECT_EQ(sys_lock(c.fd, true), SysLock::Taken);
}

TEST(WindowsLock, SharedLocksShareAndKeepExclusiveOut)
{
    TempDir dir;
    write_file(dir / "f", record('T', "one"));
    Fd a(sys_open_read((dir / "f").c_str()));
    Fd b(sys_open_read((dir / "f").c_str()));
    Fd c(sys_open_update((dir / "f").c_str()));
    ASSERT_GE(a.fd, 0);
    ASSERT_GE(b.fd, 0);
    ASSERT_GE(c.fd, 0);
    EXPECT_EQ(sys_lock(a.fd, false), SysLock::Taken);
    EXPECT_EQ(sys_lock(b.fd, false), SysLock::Taken);
    EXPECT_EQ(sys_lock(c.fd, true), SysLock::Busy);
    EXPECT_TRUE(sys_write_at(c.fd, 1, "ONE", 3));
    EXPECT_EQ(read_at(a.fd, 0, 80), record('T', "ONE"));
    a.close();
    EXPECT_EQ(sys_lock(c.fd, true), SysLock::Busy);
    b.close();
    EXPECT_EQ(sys_lock(c.fd, true), SysLock::Taken);
}

// A journal is locked on the descriptor that made it, open for writing only.
TEST(WindowsLock, AFileMadeExclusivelyCanBeLocked)
{
    TempDir dir;
    Fd made(sys_create_exclusive((dir / "j").c_str(), 0644));
    ASSERT_GE(made.fd, 0);
    ASSERT_EQ(sys_lock(made.fd, true), SysLock::Taken);
    ASSERT_TRUE(sys_write_all(made.fd, "journal", 7));
    Fd other(sys_open_read((dir / "j").c_str()));
    ASSERT_GE(other.fd, 0);
    EXPECT_EQ(sys_lock(other.fd, false), SysLock::Busy);
    EXPECT_EQ(read_at(other.fd, 0, 7), "journal");
}

} // namespace
