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

// The three records in a temporary file, open for update (or read only).
struct Fixture {
    TempDir dir;
    std::string path = dir / "REC";
    BinaryFile file;

    explicit Fixture(bool writable = true)
    {
        write_file(path, three_records());
        bool opened = writable ? binary_open_update(file, path.c_str()) : binary_open_read(file, path.c_str());
        EXPECT_TRUE(opened);
    }
};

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
        Fixture f;
        EXPECT_TRUE(write_record_text(f.file, 2, c.text.c_str()));
        std::string expected = three_records();
        expected.replace(161, 79, c.field);
        EXPECT_EQ(read_file(f.path), expected) << "text '" << c.text << "'";
    }
}

TEST(WriteRecordText, LaterWriteWinsAndTypeStays)
{
    Fixture f;
    EXPECT_TRUE(write_record_text(f.file, 3, "first"));
    EXPECT_TRUE(write_record_text(f.file, 3, "second"));
    std::string expected = three_records();
    expected.replace(241, 79, record(' ', "second").substr(1));
    EXPECT_EQ(read_file(f.path), expected);
    EXPECT_EQ(read_file(f.path)[240], 'V');
}

TEST(WriteRecordText, ExtendsTheFileWithoutWritingTheTypeByte)
{
    Fixture f;
    EXPECT_TRUE(write_record_text(f.file, 10, "far"));
    std::string bytes = read_file(f.path);
    ASSERT_EQ(bytes.size(), 880u);
    EXPECT_EQ(bytes.substr(0, 320), three_records());
    // Never written: what the file system supplies for a hole.
    EXPECT_EQ(bytes.substr(320, 481), std::string(481, '\0'));
    EXPECT_EQ(bytes.substr(801), record(' ', "far").substr(1));
}

TEST(WriteRecordText, ReportsAFailedWrite)
{
    Fixture f(false);
    EXPECT_FALSE(write_record_text(f.file, 1, "read-only handle"));
    EXPECT_EQ(read_file(f.path), three_records());
}

} // namespace
