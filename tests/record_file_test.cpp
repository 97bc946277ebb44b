#include "../shared/record_file.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A record file of three records of type 'T' full of 'x'.
std::string three_records()
{
    return record_file(record('T', std::string(79, 'x')) + record('U', std::string(79, 'x')) +
                       record('V', std::string(79, 'x')));
}

TEST(WriteRecordText, FieldContents)
{
    struct Case { std::string text, field; } cases[] = {
        {"Hello", "Hello" + std::string(74, ' ')},
        {"", std::string(79, ' ')},
        {std::string(77, 'a'), std::string(77, 'a') + "  "},
        {std::string(79, 'b'), std::string(79, 'b')},
        {std::string(85, 'c'), std::string(79, 'c')},
        {"  lead", "  lead" + std::string(73, ' ')},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string path = dir / "REC";
        write_file(path, three_records());
        {
            BinaryFile file;
            ASSERT_TRUE(binary_open_update(file, path.c_str()));
            EXPECT_TRUE(write_record_text(file, 2, c.text.c_str()));
        }
        std::string expected = three_records();
        expected.replace(161, 79, c.field);
        EXPECT_EQ(read_file(path), expected) << "text '" << c.text << "'";
    }
}

TEST(WriteRecordText, LaterWriteWinsAndTypeStays)
{
    TempDir dir;
    std::string path = dir / "REC";
    write_file(path, three_records());
    BinaryFile file;
    ASSERT_TRUE(binary_open_update(file, path.c_str()));
    EXPECT_TRUE(write_record_text(file, 3, "first"));
    EXPECT_TRUE(write_record_text(file, 3, "second"));
    std::string expected = three_records();
    expected.replace(241, 79, record(' ', "second").substr(1));
    EXPECT_EQ(read_file(path), expected);
    EXPECT_EQ(read_file(path)[240], 'V');
}

TEST(WriteRecordText, ExtendsTheFileWithoutWritingTheTypeByte)
{
    TempDir dir;
    std::string path = dir / "REC";
    write_file(path, three_records());
    BinaryFile file;
    ASSERT_TRUE(binary_open_update(file, path.c_str()));
    EXPECT_TRUE(write_record_text(file, 10, "far"));
    std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 880u);
    EXPECT_EQ(bytes.substr(0, 320), three_records());
    // Never written: what the file system supplies for a hole.
    EXPECT_EQ(bytes.substr(320, 481), std::string(481, '\0'));
    EXPECT_EQ(bytes.substr(801), record(' ', "far").substr(1));
}

TEST(WriteRecordText, ReportsAFailedWrite)
{
    TempDir dir;
    std::string path = dir / "REC";
    write_file(path, three_records());
    BinaryFile file;
    ASSERT_TRUE(binary_open_read(file, path.c_str()));
    EXPECT_FALSE(write_record_text(file, 1, "read-only handle"));
    EXPECT_EQ(read_file(path), three_records());
}

} // namespace
