// What someone else can leave in a directory the tools write to: links,
// FIFOs, special mode bits, foreign owners, unlistable directories, and
// more spellings of one directory than anyone needs.
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

mode_t mode_of(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A prompt file name that is anything but a regular file of its own is
// never written through or replaced: the record keeps its text, and the
// run goes on with the next line.
TEST(PlantedFiles, PromptFilesThatAreNotTheirOwn)
{
    SKIP_UNDER_WINE("links, FIFOs and this mapping of names are the POSIX host's");
    const std::string listing = "  1 0 " + std::string(90, 'a') + "\n  2 0 short\n";
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> plant;
        std::vector<std::string> args;
        std::string records;  // where the record file is
    } cases[] = {
        {"a link out of the prompts directory",
         [](const TempDir& d) { ASSERT_EQ(symlink("../outside/victim", (d / "P/PRM1").c_str()), 0); },
         {"IN.LST", "REC", "P"}, "REC"},
        {"a link to /dev/null",
         [](const TempDir& d) { ASSERT_EQ(symlink("/dev/null", (d / "P/prm1").c_str()), 0); },
         {"IN.LST", "REC", "P"}, "REC"},
        {"a FIFO", [](const TempDir& d) { ASSERT_EQ(mkfifo((d / "P/Prm1").c_str(), 0666), 0); },
         {"IN.LST", "REC", "P"}, "REC"},
        {"a directory", [](const TempDir& d) { make_dir(d / "P/PRM1"); }, {"IN.LST", "REC", "P"}, "REC"},
        {"the record file itself", [](const TempDir& d) { write_file(d / "P/PRM1", three_records()); },
         {"IN.LST", "P/PRM1", "P"}, "P/PRM1"},
        {"the listing itself",
         [&](const TempDir& d) { write_file(d / "P/prm1", listing); }, {"P/prm1", "REC", "P"}, "REC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        make_dir(dir / "outside");
        write_file(dir / "outside/victim", "victim");
        make_dir(dir / "P");
        write_file(dir / "REC", three_records());
        write_file(dir / "IN.LST", listing);
        c.plant(dir);
        RunResult r = zelasm(dir, c.args);
        EXPECT_EQ(r.out, ASM_BANNER + "Could not create file: P\\prm1.      \n" + done(2));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(dir / c.records), with_text(three_records(), 2, "short"));
        EXPECT_EQ(read_file(dir / "outside/victim"), "victim");
        EXPECT_EQ(list_dir(dir / "P").find('.'), std::string::npos); // no temporary file
    }
}

// A reference to a FIFO does not wait for a writer: its reference stays.
TEST(PlantedFiles, ReferenceToAFifo)
{
    SKIP_UNDER_WINE("FIFOs are the POSIX host's");
    TempDir dir;
    make_dir(dir / "P");
    ASSERT_EQ(mkfifo((dir / "P/PRM1").c_str(), 0666), 0);
    write_file(dir / "P/PRM2", "inlined");
    write_file(dir / "REC", record_file(record('0', "%P\\prm1.") + record('0', "%P\\prm2.")));
    RunResult r = zeldisas(dir, {"REC", "OUT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "OUT"), "  1 0 %P\\prm1.\r\n  2 0 inlined\r\n");
}

// A FIFO planted in the listing's place is written only while someone
// reads it; with no reader the run says so at once instead of waiting.
TEST(PlantedFiles, ListingThatIsAFifo)
{
    SKIP_UNDER_WINE("FIFOs are the POSIX host's");
    TempDir dir;
    write_file(dir / "REC", record_file(record('0', "one")));
    ASSERT_EQ(mkfifo((dir / "OUT").c_str(), 0666), 0);
    RunResult r = zeldisas(dir, {"REC", "OUT"});
    EXPECT_EQ(r.out, DIS_BANNER + "Could not open file: OUT\n");
    EXPECT_EQ(r.status, 2);

    int reader = open((dir / "OUT").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    r = zeldisas(dir, {"REC", "OUT"});
    EXPECT_EQ(r.status, 0);
    char got[64] = {};
    EXPECT_EQ(read(reader, got, sizeof got - 1), 11);
    EXPECT_STREQ(got, "  1 0 one\r\n");
    close(reader);
}

// A replaced file keeps its permission bits, never a set-user-ID,
// set-group-ID or sticky bit; run as root, it keeps its owner too.
TEST(PlantedFiles, ReplacedFilesKeepOnlyPermissionBits)
{
    SKIP_UNDER_WINE("Windows files have no mode bits");
    const bool root = geteuid() == 0;
    const uid_t stranger = 4321;
    TempDir dir;
    make_dir(dir / "P");
    write_file(dir / "REC", three_records());
    write_file(dir / "L.LST", "planted");
    write_file(dir / "P/PRM1", "planted");
    write_file(dir / "IN.LST", "  1 0 " + std::string(90, 'a') + "\n");
    for (const char* planted : {"L.LST", "P/PRM1"}) {
        if (root) {
            ASSERT_EQ(chown((dir / planted).c_str(), stranger, stranger), 0);
        }
        // Set after chown, which clears the set-ID bits.
        ASSERT_EQ(chmod((dir / planted).c_str(), 07777), 0);
        ASSERT_EQ(mode_of(dir / planted), 07777u);
    }
    EXPECT_EQ(zeldisas(dir, {"REC", "L.LST"}).status, 0);
    EXPECT_EQ(zelasm(dir, {"IN.LST", "REC", "P"}).status, 0);
    EXPECT_EQ(read_file(dir / "P/PRM1"), std::string(90, 'a'));
    EXPECT_EQ(read_file(dir / "L.LST").substr(0, 13), "  1 A old 1\r\n");
    for (const char* replaced : {"L.LST", "P/PRM1"}) {
        SCOPED_TRACE(replaced);
        EXPECT_EQ(mode_of(dir / replaced), 0777u);
        struct stat st;
        ASSERT_EQ(stat((dir / replaced).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, root ? stranger : geteuid());
        if (root) {
            EXPECT_EQ(st.st_gid, stranger);
        }
    }
}

// A directory that cannot be listed cannot be searched for a name in
// another case: a prompt file there counts as one that cannot be created
// (zelasm) or opened (zeldisas), so no second name for one DOS file is made.
TEST(PlantedFiles, UnlistablePromptsDirectory)
{
    SKIP_UNDER_WINE("mode bits are the POSIX host's");
    TempDir dir;
    make_dir(dir / "P");
    write_file(dir / "P/PRM4", "old text");
    write_file(dir / "REC", record_file(record('0', "a") + record('0', "b") + record('0', "c") +
                                        record('0', "%P\\prm4.")));
    write_file(dir / "IN.LST", "  4 0 " + std::string(100, 'n') + "\n");
    RunOptions options;
    std::string zeldisas_program = ZELDISAS_PATH, zelasm_program = ZELASM_PATH;
    TempDir programs;
    // Root lists any directory; someone else cannot list this one, if it
    // can run the programs there.
    if (geteuid() == 0) {
        options.user = 65534;
        chmod(dir.path.c_str(), 0777);
        chmod((dir / "REC").c_str(), 0666);
        std::string why;
        for (std::string* program : {&zeldisas_program, &zelasm_program}) {
            *program = program_for_user(options.user, *program, dir.path, programs.path, why);
            if (program->empty())
                GTEST_SKIP() << why;
        }
    }
    chmod((dir / "P").c_str(), 0333);
    RunResult dis = run_in(dir, zeldisas_program, {"REC", "OUT"}, options);
    RunResult as = run_in(dir, zelasm_program, {"IN.LST", "REC", "P"}, options);
    chmod((dir / "P").c_str(), 0755);
    ASSERT_EQ(dis.status, 0) << dis.err;
    EXPECT_EQ(read_file(dir / "OUT").substr(27), "  4 0 %P\\prm4.\r\n");
    EXPECT_EQ(as.out, ASM_BANNER + "Could not create file: P\\prm4.      \n" + done(1));
    EXPECT_EQ(as.status, 1);
    EXPECT_EQ(list_dir(dir / "P"), "PRM4");
    EXPECT_EQ(read_file(dir / "P/PRM4"), "old text");
}

// Each directory is read once however many ways it is spelled: 496
// references through 496 links to one folder of 5,000 files cost no more
// memory than 496 references through one link.
TEST(PlantedFiles, ManySpellingsOfOneDirectory)
{
    SKIP_UNDER_WINE("the directory cache is the POSIX host's");
    TempDir dir;
    make_dir(dir / "P");
    for (int n = 1; n <= 5000; ++n)
        write_file(dir / ("P/prm" + std::to_string(n)), "t" + std::to_string(n));
    constexpr int REFERENCES = 496;
    std::string spelled, plain;
    for (int i = 1; i <= REFERENCES; ++i) {
        std::string link = "L" + std::to_string(i);
        ASSERT_EQ(symlink("P", (dir / link).c_str()), 0);
        spelled += record('0', "%" + link + "\\PRM" + std::to_string(i * 10) + ".");
        plain += record('0', "%L1\\PRM" + std::to_string(i * 10) + ".");
    }
    write_file(dir / "SPELLED", record_file(spelled));
    write_file(dir / "PLAIN", record_file(plain));
    RunResult one_way = zeldisas(dir, {"PLAIN", "PLAIN.LST"});
    RunResult many_ways = zeldisas(dir, {"SPELLED", "SPELLED.LST"});
    EXPECT_EQ(one_way.status, 0);
    EXPECT_EQ(many_ways.status, 0);
    EXPECT_EQ(read_file(dir / "SPELLED.LST"), read_file(dir / "PLAIN.LST"));
    EXPECT_EQ(read_file(dir / "PLAIN.LST").substr(0, 11), "  1 0 t10\r\n");
    EXPECT_LT(many_ways.peak_kib, one_way.peak_kib + 16 * 1024);
}

// A listing name as long as a directory entry may be still gets its
// temporary file: the temporary name is shortened, not the caller's.
TEST(PlantedFiles, LongestListingName)
{
    TempDir dir;
    write_file(dir / "REC", record_file(record('0', "a")));
    const std::string name(255, 'n');
    for (const char* step : {"created", "replaced"}) {
        SCOPED_TRACE(step);
        RunResult r = zeldisas(dir, {"REC", name});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(dir / name), "  1 0 a\r\n");
        EXPECT_EQ(list_dir(dir.path), "REC " + name);
    }
}

} // namespace
