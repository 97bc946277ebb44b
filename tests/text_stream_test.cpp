#include "../host/system.h"
#include "../host/text_stream.h"
#include "test_files.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> read_lines(const std::string& path, std::size_t size, TextInput& in)
{
    std::vector<std::string> lines;
    EXPECT_TRUE(text_open(in, path.c_str()));
    std::vector<char> buf(size);
    long n;
    while ((n = text_read_physical_line(in, buf.data(), size)) >= 0)
        lines.emplace_back(buf.data(), std::min(static_cast<std::size_t>(n), size - 1));
    return lines;
}

TEST(TextInput, DropsCarriageReturnsAndStopsAtCtrlZ)
{
    TempDir dir;
    write_file(dir / "in", "a\r\nb\rc\n\r\r\nlast\x1A" "after\n");
    TextInput in;
    std::vector<std::string> expected = {"a", "bc", "", "last"};
    EXPECT_EQ(read_lines(dir / "in", 256, in), expected);
    EXPECT_TRUE(in.ctrl_z);
    EXPECT_FALSE(in.failed);
}

// A line longer than the buffer is stored cut to it, and the rest of it
// skipped: its length tells it was too long.
TEST(TextInput, CutsLongLinesAtTheBufferSize)
{
    TempDir dir;
    write_file(dir / "in", std::string(300, 'x') + "\r\nnext\r\n");
    TextInput in;
    ASSERT_TRUE(text_open(in, (dir / "in").c_str()));
    char buf[256];
    EXPECT_EQ(text_read_physical_line(in, buf, sizeof buf), 300);
    EXPECT_EQ(std::string(buf), std::string(255, 'x'));
    EXPECT_EQ(text_read_physical_line(in, buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf), "next");
    EXPECT_EQ(text_read_physical_line(in, buf, sizeof buf), -1);
}

// The first line's length, and -1 where there is no line at all: nothing
// after the last line feed is a line, a last line without one is.
TEST(TextInput, FirstLineOrNone)
{
    struct Case { std::string bytes; long first; } cases[] = {
        {"abc", 3},
        {"abc\r\n", 3},
        {"abc\x1A", 3},
        {"\n", 0},
        {std::string(255, 'y'), 255},
        {"", -1},
        {"\r\r", -1},
        {"\x1A" "abc", -1},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir / "in", c.bytes);
        TextInput in;
        ASSERT_TRUE(text_open(in, (dir / "in").c_str()));
        char buf[256];
        EXPECT_EQ(text_read_physical_line(in, buf, sizeof buf), c.first) << c.bytes;
    }
}

// Lines read across the ends of the input buffer: a carriage return as
// its last byte, the line feed as the next fill's first, a Ctrl-Z after it.
TEST(TextInput, LinesAcrossTheBuffer)
{
    const std::string x(TEXT_BUFFER_SIZE - 1, 'x'), y(TEXT_BUFFER_SIZE + 5, 'y');
    TempDir dir;
    write_file(dir / "in", x + "\r\n" + "a\rb\n" + y + "\r\r\nlast\x1A\r\n");
    TextInput in;
    std::vector<std::string> expected = {x, "ab", y, "last"};
    EXPECT_EQ(read_lines(dir / "in", 2 * TEXT_BUFFER_SIZE, in), expected);
    EXPECT_TRUE(in.ctrl_z);
    EXPECT_TRUE(in.dropped_cr);
    EXPECT_TRUE(text_only_line_ends_follow(in));
}

// A read that fails in the middle of a line delivers none of it: a line
// cut short would be applied as if it had been written so.
TEST(TextInput, AReadErrorDeliversNoCutLine)
{
    SKIP_ON_WINDOWS("a failing read is made here from a closed POSIX descriptor");
    TempDir dir;
    const std::string first = "  1 0 " + std::string(TEXT_BUFFER_SIZE - 11, 'x') + "\n";
    write_file(dir / "in", first + "  2 0 EDITED\n");
    TextInput in;
    ASSERT_TRUE(text_open(in, (dir / "in").c_str()));
    char line[256];
    EXPECT_EQ(text_read_physical_line(in, line, sizeof line), static_cast<long>(first.size() - 1));
    // The rest of the file can no longer be read.
    sys_close(in.fd);
    in.fd = -1;
    EXPECT_EQ(text_read_physical_line(in, line, sizeof line), -1);
    EXPECT_TRUE(in.failed);
}

TEST(TextInput, RefusesADirectory)
{
    TempDir dir;
    TextInput in;
    EXPECT_FALSE(text_open(in, dir.path.c_str()));
}

TEST(TextOutput, WritesLineFeedsAsCrLf)
{
    TempDir dir;
    TextOutput out;
    ASSERT_TRUE(text_create(out, (dir / "out").c_str()));
    std::string text = "a\nb\n\n" + std::string(20000, 'z') + "\n";
    text_write(out, text.data(), text.size());
    ASSERT_EQ(text_commit(out), Placed::Yes);
    EXPECT_EQ(read_file(dir / "out"), "a\r\nb\r\n\r\n" + std::string(20000, 'z') + "\r\n");
    EXPECT_EQ(list_dir(dir.path), "out");
}

TEST(TextOutput, KeepsTheModeOfTheFileItReplaces)
{
    SKIP_ON_WINDOWS("Windows files have no permission bits");
    TempDir dir;
    write_file(dir / "old", "old");
    std::filesystem::permissions(dir / "old", std::filesystem::perms(0640));
    TextOutput out;
    ASSERT_TRUE(text_create(out, (dir / "old").c_str()));
    text_write(out, "new", 3);
    ASSERT_EQ(text_commit(out), Placed::Yes);
    EXPECT_EQ(std::filesystem::status(dir / "old").permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(read_file(dir / "old"), "new");
}

TEST(TextOutput, NewFileGetsTheUsualMode)
{
    SKIP_ON_WINDOWS("Windows files have no permission bits");
#ifndef _WIN32
    TempDir dir;
    mode_t mask = umask(022);
    TextOutput out;
    ASSERT_TRUE(text_create(out, (dir / "new").c_str()));
    ASSERT_EQ(text_commit(out), Placed::Yes);
    umask(mask);
    EXPECT_EQ(std::filesystem::status(dir / "new").permissions(), std::filesystem::perms(0644));
#endif
}

TEST(TextOutput, UncommittedOutputLeavesTheOldFile)
{
    TempDir dir;
    write_file(dir / "old", "old");
    {
        TextOutput out;
        ASSERT_TRUE(text_create(out, (dir / "old").c_str()));
        text_write(out, "partial", 7);
    }
    EXPECT_EQ(read_file(dir / "old"), "old");
    EXPECT_EQ(list_dir(dir.path), "old");
}

// Where the host has unnamed files (Linux), the new file has no name until
// it is complete: a run killed before that leaves nothing behind.
TEST(TextOutput, HasNoNameUntilCommitted)
{
#ifndef __linux__
    GTEST_SKIP() << "unnamed files are Linux's";
#endif
    TempDir dir;
    write_file(dir / "old", "old");
    TextOutput out;
    ASSERT_TRUE(text_create(out, (dir / "old").c_str()));
    text_write(out, "new\n", 4);
    EXPECT_EQ(list_dir(dir.path), "old");
    ASSERT_EQ(text_commit(out), Placed::Yes);
    EXPECT_EQ(list_dir(dir.path), "old");
    EXPECT_EQ(read_file(dir / "old"), "new\r\n");
}

TEST(TextOutput, WritesThroughASymbolicLink)
{
    SKIP_ON_WINDOWS("symbolic links need a privilege on Windows");
    TempDir dir;
    write_file(dir / "target", "old");
    std::filesystem::create_symlink("target", dir / "link");
    TextOutput out;
    ASSERT_TRUE(text_create(out, (dir / "link").c_str()));
    text_write(out, "new\n", 4);
    ASSERT_EQ(text_commit(out), Placed::Yes);
    EXPECT_EQ(read_file(dir / "target"), "new\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
}

TEST(TextOutput, AFullDeviceFails)
{
    SKIP_ON_WINDOWS("Windows has no /dev/full");
    TextOutput out;
    ASSERT_TRUE(text_create(out, "/dev/full"));
    text_write(out, "x\n", 2);
    EXPECT_EQ(text_commit(out), Placed::No);
}

} // namespace
