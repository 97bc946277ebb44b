// The record file as zelasm reads it: in blocks around the record asked
// for. What its commit writes is seen end to end (Zelasm.StoresReachTheFile).
#include "../assembler/record_patch.h"
#include "../host/binary_file.h"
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

// Large, so not on the stack.
RecordPatch patch;

// Every record reads as the file holds it, across block edges and in any
// order, and what lies past the end is no record.
TEST(RecordPatch, ReadsEveryRecordAsTheFileHoldsIt)
{
    const int edge = PATCH_BLOCK_RECORDS;
    TempDir dir;
    const std::string bytes = numbered(edge + 3);
    write_file(dir / "REC", bytes);
    BinaryFile file;
    ASSERT_TRUE(binary_open_read(file, (dir / "REC").c_str()));
    ASSERT_TRUE(patch_start(patch, file));
    for (int number : {edge + 2, 1, edge, edge + 1, 2, edge - 1, edge + 3}) {
        bool failed = true;
        const char* now = patch_field(patch, number, failed);
        EXPECT_FALSE(failed);
        ASSERT_NE(now, nullptr) << number;
        EXPECT_EQ(std::string(now, 79), bytes.substr(80 * static_cast<std::size_t>(number) + 1, 79)) << number;
        EXPECT_EQ(patch_type(patch, number, failed), 'T');
    }
    bool failed = true;
    EXPECT_EQ(patch_field(patch, edge + 4, failed), nullptr);
    EXPECT_FALSE(failed);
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
    // Past the end nothing is read, so nothing fails.
    EXPECT_EQ(patch_field(patch, 7, failed), nullptr);
    EXPECT_FALSE(failed);
}

} // namespace
