#include "../host/dos_name.h"
#include "../host/output_file.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

// Each test is a run of its own: its directories are new, and one may
// have the number of an earlier test's, now removed.
class MapDosName : public ::testing::Test {
protected:
    void SetUp() override { forget_names(); }
};

std::string mapped(const std::string& name)
{
    char path[HOST_PATH_SIZE];
    if (!map_dos_name(name.c_str(), path, sizeof path))
        return "<too long>";
    return path;
}

constexpr const char POSIX_MAPPING[] = "on Windows the system reads DOS names itself";

TEST_F(MapDosName, Spelling)
{
    SKIP_ON_WINDOWS(POSIX_MAPPING);
    set_env("ZEL_DRIVE_C", "");
    struct Case { std::string name, path; } cases[] = {
        {"C:\\ZEL\\PROMPT", "/ZEL/PROMPT"},
        {"c:\\ZEL\\prm12.", "/ZEL/prm12"},
        {"C:ZEL", "ZEL"},
        {"ZELTEXT.", "ZELTEXT"},
        {"ZELTEXT.LST", "ZELTEXT.LST"},
        {"a.b.", "a.b"},
        {"dir.\\file", "dir/file"},
        {"PROMPTS.\\prm1.", "PROMPTS/prm1"},
        {"ZEL.\\P", "ZEL/P"},
        {".\\.\\P\\.\\prm1.", "P/prm1"},
        {"...\\x", ".../x"},
        {".\\", "."},
        {"a\\\\b//c\\", "a/b/c"},
        {"..\\x", "../x"},
        {"sub\\..", "sub/.."},
        {".", "."},
        {"\\", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mapped(c.name), c.path) << c.name;
    EXPECT_EQ(mapped(std::string(HOST_PATH_SIZE, 'a')), "<too long>");
}

TEST_F(MapDosName, DriveDirectoryFromTheEnvironment)
{
    SKIP_ON_WINDOWS(POSIX_MAPPING);
    TempDir dir;
    make_dir(dir / "ZEL");
    set_env("ZEL_DRIVE_C", dir.path + "/");
    EXPECT_EQ(mapped("C:\\ZEL\\prm1."), dir / "ZEL/prm1");
    EXPECT_EQ(mapped("c:\\zel\\prm1."), dir / "ZEL/prm1");
    EXPECT_EQ(mapped("C:ZEL"), dir / "ZEL");
    EXPECT_EQ(mapped("D:\\ZEL"), "/ZEL");
    set_env("ZEL_DRIVE_C", "");
#ifndef _WIN32
    // Set but empty is not the root directory: it counts as not set. A run
    // reads the drive's directory once, so this is a run of its own.
    setenv("ZEL_DRIVE_C", "", 1);
    forget_names();
    EXPECT_EQ(mapped("C:\\ZEL"), "/ZEL");
    EXPECT_EQ(mapped("C:ZEL"), "ZEL");
    EXPECT_EQ(mapped("C:"), ".");
    set_env("ZEL_DRIVE_C", "");
#endif
}

TEST_F(MapDosName, MatchesIgnoringCase)
{
    SKIP_ON_WINDOWS(POSIX_MAPPING);
    TempDir dir;
    make_dir(dir / "Prompts");
    write_file(dir / "Prompts/PRM12", "x");
    write_file(dir / "Prompts/prm1", "x");
    write_file(dir / "Prompts/PRM1", "x");
    write_file(dir / "Prompts/pRm2", "x");
    struct Case { std::string name, path; } cases[] = {
        {"\\prompts\\prm12.", "/Prompts/PRM12"},
        {"\\PROMPTS\\Prm12", "/Prompts/PRM12"},
        {"\\prompts\\prm1.", "/Prompts/prm1"},      // the exact name first
        {"\\prompts\\Prm1.", "/Prompts/PRM1"},      // of several, the first in byte order
        {"\\PROMPTS\\PRM2.", "/Prompts/pRm2"},
        {"\\prompts\\NEW.", "/Prompts/NEW"},        // no match: kept as spelled
        {"\\nodir\\prm12.", "/nodir/prm12"},        // after a missing component too
    };
    for (const auto& c : cases)
        EXPECT_EQ(mapped(dir.path + c.name), dir.path + c.path) << c.name;
}

// Among many names, and with names the run creates after the directory
// was read, each is found in another case, and of several names equal but
// for case the exact one first, else the first in byte order.
TEST_F(MapDosName, MatchesIgnoringCaseAmongManyNames)
{
    SKIP_ON_WINDOWS(POSIX_MAPPING);
    TempDir dir;
    for (int i = 0; i < 300; ++i)
        write_file(dir / ("Nm" + std::to_string(i)), "x");
    for (const char* name : {"dup", "DUP", "Dup"})
        write_file(dir / name, "x");
    EXPECT_EQ(mapped(dir.path + "\\nm0"), dir / "Nm0");
    for (int i = 0; i < 300; i += 7)
        EXPECT_EQ(mapped(dir.path + "\\NM" + std::to_string(i)), dir / ("Nm" + std::to_string(i))) << i;
    EXPECT_EQ(mapped(dir.path + "\\dUP"), dir / "DUP");
    EXPECT_EQ(mapped(dir.path + "\\Dup"), dir / "Dup");
    EXPECT_EQ(mapped(dir.path + "\\NM300"), dir / "NM300");
    for (int i = 300; i < 530; ++i) {
        OutputFile file;
        ASSERT_TRUE(output_create(file, (dir / ("New" + std::to_string(i))).c_str()));
        ASSERT_EQ(output_commit(file), Placed::Yes);
    }
    for (int i = 0; i < 530; i += 11) {
        const std::string stem = i < 300 ? "Nm" : "New";
        std::string upper = stem;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(mapped(dir.path + "\\" + upper + std::to_string(i)), dir / (stem + std::to_string(i))) << i;
    }
    EXPECT_EQ(mapped(dir.path + "\\DUp"), dir / "DUP");
}

// A file the run creates is found by later names in another case, although
// its directory was read, and those very names asked for, before it existed.
TEST_F(MapDosName, SeesFilesTheRunCreated)
{
    SKIP_ON_WINDOWS(POSIX_MAPPING);
    TempDir dir;
    write_file(dir / "OTHER", "x");
    EXPECT_EQ(mapped(dir.path + "\\other"), dir / "OTHER");
    EXPECT_EQ(mapped(dir.path + "\\NEWFILE."), dir / "NEWFILE");
    EXPECT_EQ(mapped(dir.path + "\\newfile."), dir / "newfile");
    {
        OutputFile file;
        ASSERT_TRUE(output_create(file, (dir / "NEWFILE").c_str()));
        ASSERT_TRUE(output_write(file, "new", 3));
        ASSERT_EQ(output_commit(file), Placed::Yes);
    }
    EXPECT_EQ(mapped(dir.path + "\\newfile."), dir / "NEWFILE");
}

TEST_F(MapDosName, CreatingReplacesTheFileInAnotherCase)
{
    TempDir dir;
    write_file(dir / "ZELTEXT.LST", "old");
    char path[HOST_PATH_SIZE];
    ASSERT_TRUE(map_dos_name((dir.path + "\\zeltext.lst").c_str(), path, sizeof path));
    OutputFile file;
    ASSERT_TRUE(output_create(file, path));
    ASSERT_TRUE(output_write(file, "new", 3));
    ASSERT_EQ(output_commit(file), Placed::Yes);
    EXPECT_EQ(list_dir(dir.path), "ZELTEXT.LST");
    EXPECT_EQ(read_file(dir / "ZELTEXT.LST"), "new");
}

TEST_F(MapDosName, OnWindowsTheNameIsThePath)
{
    SKIP_ON_POSIX("a POSIX host maps DOS names onto its own paths");
    for (const char* name : {"C:\\ZEL\\PROMPT\\prm12.", "ZELTEXT.", "a/b\\c", "\\\\server\\share\\x"})
        EXPECT_EQ(mapped(name), name);
    set_env("ZEL_DRIVE_C", "/elsewhere");
    EXPECT_EQ(mapped("C:\\ZEL"), "C:\\ZEL");
    set_env("ZEL_DRIVE_C", "");
}

} // namespace
