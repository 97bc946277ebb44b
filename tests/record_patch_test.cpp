// The record file as zelasm patches it, seen in what reaches the file:
// blocks read around the record asked for, every store seen by later
// questions, a store to the same record twice, and one past the end.
// How many writes and flushes reach the file is counted by the fault build
// (FaultBuild.RecordFileWrites in fault_test.cpp).
#include "../assembler/record_patch.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// `records` records of type 'T', record n holding "n".
std::string numbered(int records)
{
    std::string body;
    for (int n = 1; n <= records; ++n)
        body += record('T', std::to_string(n));
    return record_file(body);
}

std::string field(const std::string& text)
{
    return record(' ', text).substr(1);
}

struct Store {
    int number;
    std::string text;
};

// Large, so not on the stack.
RecordPatch patch;

TEST(RecordPatch, StoresReachTheFile)
{
    const int edge = PATCH_BLOCK_RECORDS;
    struct Case {
        const char* name;
        int records;
        std::vector<Store> stores;
    } cases[] = {
        {"one store", 5, {{3, "three"}}},
        {"a run joined from below", 6, {{5, "five"}, {4, "four"}, {3, "three"}}},
        {"a run joined from above, then a gap", 9, {{2, "two"}, {3, "three"}, {7, "seven"}}},
        {"stores around a block edge", edge + 3, {{edge, "last of the first"}, {edge + 1, "first of the next"},
                                                  {edge - 1, "before"}, {edge + 2, "after"}}},
        {"back to a block written out", edge + 5, {{2, "a"}, {edge + 4, "b"}, {3, "c"}}},
        {"past the end, with a gap", 3, {{6, "six"}, {4, "four"}}},
        {"the same record twice", 4, {{2, "first"}, {2, "second"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            TempDir dir;
            const std::string before = numbered(c.records);
            write_file(dir / "REC", before);
            BinaryFile file;
            ASSERT_TRUE(binary_open_update(file, (dir / "REC").c_str()));
            ASSERT_TRUE(patch_start(patch, file));
            std::string expected = before;
            for (const auto& s : c.stores) {
                ASSERT_TRUE(patch_store(patch, s.number, field(s.text).c_str()));
                const std::size_t at = 80 * static_cast<std::size_t>(s.number);
                if (expected.size() < at + 80)
                    expected.resize(at + 80, '\0');
                expected.replace(at + 1, 79, field(s.text));
            }
            // Every store is seen by later questions.
            for (const auto& s : c.stores) {
                bool failed = true;
                const char* now = patch_field(patch, s.number, failed);
                EXPECT_FALSE(failed);
                ASSERT_NE(now, nullptr);
                EXPECT_EQ(std::string(now, 79), expected.substr(80 * static_cast<std::size_t>(s.number) + 1, 79));
            }
            ASSERT_TRUE(patch_finish(patch));
            EXPECT_TRUE(binary_close(file));
            EXPECT_TRUE(read_file(dir / "REC") == expected);
        }
    }
}

TEST(RecordPatch, AFailedReadIsReported)
{
    TempDir dir;
    write_file(dir / "REC", numbered(3));
    BinaryFile file;
    ASSERT_TRUE(binary_open_update(file, (dir / "REC").c_str()));
    ASSERT_TRUE(patch_start(patch, file));
    // The descriptor is gone: every read fails.
    ASSERT_TRUE(binary_close(file));
    bool failed = false;
    EXPECT_EQ(patch_field(patch, 2, failed), nullptr);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(patch_store(patch, 2, field("x").c_str()));
    // Past the end nothing is read, so nothing fails.
    EXPECT_EQ(patch_field(patch, 7, failed), nullptr);
    EXPECT_FALSE(failed);
}

} // namespace
