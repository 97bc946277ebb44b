// New files that reach the disk together: each waits, open and unplaced,
// until the batch is committed; then every file is in place and each one
// is reported.
#include "../host/file_batch.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Large, so not on the stack.
FileBatch batch;

bool add(const TempDir& dir, const std::string& name, const std::string& content, int tag)
{
    OutputFile file;
    const std::string path = dir / name;
    return output_create(file, path.c_str()) && output_write(file, content.data(), content.size()) &&
           batch_add(batch, file, tag);
}

std::map<int, Placed> placed;

void note(void*, int tag, Placed outcome)
{
    placed[tag] = outcome;
}

TEST(FileBatch, WaitsUntilCommitted)
{
    TempDir dir;
    write_file(dir / "b", "old b");
    ASSERT_TRUE(batch_empty(batch));
    ASSERT_TRUE(add(dir, "a", "new a", 1));
    ASSERT_TRUE(add(dir, "b", "new b", 2));
    ASSERT_TRUE(add(dir, "c", "new c", 3));
    EXPECT_FALSE(batch_empty(batch));
    EXPECT_TRUE(batch_holds(batch, 2));
    EXPECT_FALSE(batch_holds(batch, 4));
    // Nothing is in place yet: not a name, not a byte (where the host has
    // no unnamed files, they wait under hidden temporary names).
    EXPECT_FALSE(file_exists(dir / "a"));
    EXPECT_FALSE(file_exists(dir / "c"));
    EXPECT_EQ(read_file(dir / "b"), "old b");

    placed.clear();
    batch_commit(batch, note, nullptr);
    EXPECT_TRUE(batch_empty(batch));
    EXPECT_EQ((std::map<int, Placed>{{1, Placed::Yes}, {2, Placed::Yes}, {3, Placed::Yes}}), placed);
    EXPECT_EQ(list_dir(dir.path), "a b c");
    EXPECT_EQ(read_file(dir / "a"), "new a");
    EXPECT_EQ(read_file(dir / "b"), "new b");
    EXPECT_EQ(read_file(dir / "c"), "new c");
}

TEST(FileBatch, TakesNoMoreThanItHoldsAndOneDirectory)
{
    TempDir dir;
    make_dir(dir / "other");
    for (int i = 1; i <= FILE_BATCH_SIZE; ++i)
        ASSERT_TRUE(add(dir, "f" + std::to_string(i), "x", i)) << i;
    // Full: the caller commits and adds again.
    EXPECT_FALSE(add(dir, "one more", "x", FILE_BATCH_SIZE + 1));
    placed.clear();
    batch_commit(batch, note, nullptr);
    EXPECT_EQ(placed.size(), static_cast<std::size_t>(FILE_BATCH_SIZE));
    EXPECT_TRUE(add(dir, "one more", "x", FILE_BATCH_SIZE + 1));
    // One flush of one directory holds every name: another directory waits.
    EXPECT_FALSE(add(dir, "other/f", "x", 9999));
    batch_commit(batch, note, nullptr);
    EXPECT_TRUE(add(dir, "other/f", "x", 9999));
    batch_commit(batch, note, nullptr);
    EXPECT_EQ(read_file(dir / "other/f"), "x");
    EXPECT_EQ(read_file(dir / "one more"), "x");
}

TEST(FileBatch, DiscardLeavesTheOldFiles)
{
    TempDir dir;
    write_file(dir / "a", "old a");
    ASSERT_TRUE(add(dir, "a", "new a", 1));
    ASSERT_TRUE(add(dir, "b", "new b", 2));
    batch_discard(batch);
    EXPECT_TRUE(batch_empty(batch));
    EXPECT_EQ(list_dir(dir.path), "a");
    EXPECT_EQ(read_file(dir / "a"), "old a");
}

} // namespace
