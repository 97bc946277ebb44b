// Running from the record file's directory, from its parent, and with -C:
// a relative prompt reference is read from the current directory, so the
// parent's own PROMPTS (an older version's, say) is what a run from there
// reads and writes; -C DIR runs as if started in DIR, and a run from
// elsewhere says where its prompt files are looked for.
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

const std::string OLD_TEXT = "The old version's help text, which the parent directory's PROMPTS holds.";
const std::string NEW_TEXT = "The new version's help text, which the record file's own PROMPTS holds for it.";
const std::string LONG_TRANSLATION =
    "Der Hilfetext der neuen Version, zu lang fuer den Datensatz, also in einer eigenen Datei.";

const std::string DIS_WARNING = "Warning: the prompt files of NEW/ZELTEXT. are read from the current directory, "
                                "not from NEW: give -C NEW, with the other names as seen from there\n";
const std::string ASM_WARNING = "Warning: the prompt files of NEW/ZELTEXT. are read and written in the current "
                                "directory, not in NEW: give -C NEW, with the other names as seen from there\n";

// GAME/NEW/ZELTEXT with its PROMPTS/prm2, and beside NEW the parent's
// own PROMPTS/prm2, as an older version left it.
void lay_out_game(const TempDir& dir)
{
    make_dir(dir / "GAME");
    make_dir(dir / "GAME/NEW");
    make_dir(dir / "GAME/NEW/PROMPTS");
    make_dir(dir / "GAME/PROMPTS");
    write_file(dir / "GAME/NEW/ZELTEXT",
               record_file(record('0', "Welcome") + record('1', "%PROMPTS\\prm2.") + record('2', "Bye")));
    write_file(dir / "GAME/NEW/PROMPTS/prm2", NEW_TEXT);
    write_file(dir / "GAME/PROMPTS/prm2", OLD_TEXT);
}

RunOptions in(const std::string& cwd)
{
    RunOptions options;
    options.cwd = cwd;
    return options;
}

// Every file under `root`, by its path below `root`, to its content.
std::map<std::string, std::string> tree(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        files[entry.path().lexically_relative(root).generic_string()] =
            entry.is_regular_file() ? read_file(entry.path().string()) : "<dir>";
    return files;
}

std::string listing_of(const std::string& second_text)
{
    return listing_line(1, '0', "Welcome") + listing_line(2, '1', second_text) + listing_line(3, '2', "Bye");
}

std::string template_entry(int number, const std::string& text)
{
    return "msgctxt \"" + std::to_string(number) + "\"\nmsgid \"" + text + "\"\n";
}

// zeldisas, as a listing and as a PO template: from the record file's
// directory or with -C, the record file's own prompt file is shown; from
// the parent without -C, the parent's, with the warning and exit 0.
TEST(DirectoryOption, ZeldisasReadsThePromptFilesOfTheDirectoryItRunsIn)
{
    struct Case {
        const char* name;
        std::string cwd;                 // below the temporary directory
        std::vector<std::string> args;
        std::string output;              // where the output lands, below the temporary directory
        std::string shown;               // the text record 2 shows
        std::string err;
    } cases[] = {
        {"in the record file's directory", "GAME/NEW", {"ZELTEXT.", "OUT"}, "GAME/NEW/OUT", NEW_TEXT, ""},
        {"from the parent, -C", "GAME", {"-C", "NEW", "ZELTEXT.", "OUT"}, "GAME/NEW/OUT", NEW_TEXT, ""},
        {"from the parent, -CDIR", "GAME", {"-CNEW", "ZELTEXT.", "OUT"}, "GAME/NEW/OUT", NEW_TEXT, ""},
        {"from the parent, --directory=", "GAME", {"--directory=NEW", "ZELTEXT.", "OUT"}, "GAME/NEW/OUT", NEW_TEXT,
         ""},
        {"from the parent, --directory", "GAME", {"--directory", "NEW", "ZELTEXT.", "OUT"}, "GAME/NEW/OUT",
         NEW_TEXT, ""},
        {"the output's name from there", "GAME", {"-C", "NEW", "ZELTEXT.", "../OUT"}, "GAME/OUT", NEW_TEXT, ""},
        {"a DOS name in another case", "", {"-C", "game\\new.", "zeltext.", "OUT"}, "GAME/NEW/OUT", NEW_TEXT, ""},
        {"each -C from the last", "", {"-C", "GAME", "-C", "NEW", "ZELTEXT.", "OUT"}, "GAME/NEW/OUT", NEW_TEXT, ""},
        {"the record file's directory by another path", "GAME/NEW", {"../NEW/ZELTEXT.", "OUT"}, "GAME/NEW/OUT",
         NEW_TEXT, ""},
        {"from the parent, no -C", "GAME", {"NEW/ZELTEXT.", "OUT"}, "GAME/OUT", OLD_TEXT, DIS_WARNING},
        {"from the parent, no -C, backslash", "GAME", {"NEW\\ZELTEXT.", "OUT"}, "GAME/OUT", OLD_TEXT,
         "Warning: the prompt files of NEW\\ZELTEXT. are read from the current directory, not from NEW: give -C "
         "NEW, with the other names as seen from there\n"},
        // The -C to give is seen from where the command was typed.
        {"-C into the parent, no further", "", {"-C", "GAME", "NEW/ZELTEXT.", "OUT"}, "GAME/OUT", OLD_TEXT,
         "Warning: the prompt files of NEW/ZELTEXT. are read from the current directory, not from NEW: give -C "
         "GAME/NEW, with the other names as seen from there\n"},
        {"-C with backslashes, then no further", "", {"-C", "GAME\\", "NEW\\ZELTEXT.", "OUT"}, "GAME/OUT", OLD_TEXT,
         "Warning: the prompt files of NEW\\ZELTEXT. are read from the current directory, not from NEW: give -C "
         "GAME\\NEW, with the other names as seen from there\n"},
    };
    for (bool po : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (po ? ", --po" : ""));
            TempDir dir;
            lay_out_game(dir);
            std::vector<std::string> args;
            if (po)
                args = {"--po", "--code-page=437"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            RunOptions options;
            options.cwd = c.cwd.empty() ? dir.path : dir / c.cwd;
            RunResult r = run_program(ZELDISAS_PATH, args, options);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(r.err, c.err);
            ASSERT_TRUE(file_exists(dir / c.output));
            std::string out = read_file(dir / c.output);
            if (po)
                EXPECT_NE(out.find(template_entry(2, c.shown)), std::string::npos) << out;
            else
                EXPECT_EQ(out, listing_of(c.shown));
        }
    }
}

// Records that hold no relative reference are read alike from anywhere:
// no warning.
TEST(DirectoryOption, NoWarningWithoutRelativeReferences)
{
    for (const std::string& text : {std::string("plain text"), std::string("%\\ZEL\\PROMPT\\prm2."),
                                    std::string("%C:\\ZEL\\PROMPT\\prm2.")}) {
        SCOPED_TRACE(text);
        TempDir dir;
        make_dir(dir / "NEW");
        write_file(dir / "NEW/ZELTEXT", record_file(record('0', "Welcome") + record('1', text)));
        RunResult r = zeldisas(dir, {"NEW/ZELTEXT.", "OUT"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
}

// A listing translating records 1 and 2 (record 2's text going to a prompt file).
const std::string TRANSLATED = listing_line(1, '0', "Willkommen") + listing_line(2, '1', LONG_TRANSLATION) +
                               listing_line(3, '2', "Bye");

// What a translator's tree holds after zelasm, against the tree before.
struct Outcome {
    bool record_translated;       // record 1 holds the translation
    std::string new_prompt;       // GAME/NEW/PROMPTS/prm2 after the run
    std::string parent_prompt;    // GAME/PROMPTS/prm2 after the run
};

// zelasm, with a listing beside NEW in GAME: from the record file's
// directory or with -C the record file's own PROMPTS gets the long text;
// from the parent without -C a plain run does as it always did (the
// parent's PROMPTS gets it) and warns on standard error, and -n, -v and
// --check warn in their report.
TEST(DirectoryOption, ZelasmWritesThePromptFilesOfTheDirectoryItRunsIn)
{
    struct Case {
        const char* name;
        std::string cwd;
        std::vector<std::string> args;
        int status;
        bool warned;          // in the report, on standard output
        Outcome outcome;
        std::string err;
    } cases[] = {
        {"in the record file's directory", "GAME/NEW", {"../LST", "ZELTEXT.", "PROMPTS"}, 0, false,
         {true, LONG_TRANSLATION, OLD_TEXT}, ""},
        {"from the parent, -C", "GAME", {"-C", "NEW", "../LST", "ZELTEXT.", "PROMPTS"}, 0, false,
         {true, LONG_TRANSLATION, OLD_TEXT}, ""},
        {"from the parent, -C, -v", "GAME", {"-v", "-C", "NEW", "../LST", "ZELTEXT.", "PROMPTS"}, 0, false,
         {true, LONG_TRANSLATION, OLD_TEXT}, ""},
        {"from the parent, -nC, --check", "GAME", {"--check", "-nC", "NEW", "../LST", "ZELTEXT.", "PROMPTS"}, 0,
         false, {false, NEW_TEXT, OLD_TEXT}, ""},
        {"from the top, -C twice", "", {"-C", "GAME", "-C", "NEW", "../LST", "ZELTEXT.", "PROMPTS"}, 0, false,
         {true, LONG_TRANSLATION, OLD_TEXT}, ""},
        {"from the parent, no -C", "GAME", {"LST", "NEW/ZELTEXT.", "PROMPTS"}, 0, false,
         {true, NEW_TEXT, LONG_TRANSLATION}, ASM_WARNING},
        {"from the top, -C into the parent, no further", "", {"-C", "GAME", "LST", "NEW/ZELTEXT.", "PROMPTS"}, 0,
         false, {true, NEW_TEXT, LONG_TRANSLATION},
         "Warning: the prompt files of NEW/ZELTEXT. are read and written in the current directory, not in NEW: "
         "give -C GAME/NEW, with the other names as seen from there\n"},
        {"from the parent, no -C, -v", "GAME", {"-v", "LST", "NEW/ZELTEXT.", "PROMPTS"}, 0, true,
         {true, NEW_TEXT, LONG_TRANSLATION}, ""},
        {"from the parent, no -C, -n", "GAME", {"-n", "LST", "NEW/ZELTEXT.", "PROMPTS"}, 0, true,
         {false, NEW_TEXT, OLD_TEXT}, ""},
        {"from the parent, no -C, --check", "GAME", {"--check", "LST", "NEW/ZELTEXT.", "PROMPTS"}, 1, true,
         {false, NEW_TEXT, OLD_TEXT}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        lay_out_game(dir);
        write_file(dir / "GAME/LST", TRANSLATED);
        RunOptions options;
        options.cwd = c.cwd.empty() ? dir.path : dir / c.cwd;
        RunResult r = run_program(ZELASM_PATH, c.args, options);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.out.find(ASM_WARNING) != std::string::npos, c.warned) << r.out;
        EXPECT_EQ(r.out.find("Warning:") != std::string::npos, c.warned) << r.out;
        EXPECT_EQ(r.err, c.err);
        const std::string records = read_file(dir / "GAME/NEW/ZELTEXT");
        EXPECT_EQ(records.substr(81, 10) == "Willkommen", c.outcome.record_translated);
        EXPECT_EQ(read_file(dir / "GAME/NEW/PROMPTS/prm2"), c.outcome.new_prompt);
        EXPECT_EQ(read_file(dir / "GAME/PROMPTS/prm2"), c.outcome.parent_prompt);
  }
}

// zelasm -n warns, too, where the prompts directory is absolute but the
// record file's stored references are relative; with an absolute prompts
// directory and no relative reference, nothing is said.
TEST(DirectoryOption, ZelasmWarnsOfStoredRelativeReferences)
{
    SKIP_UNDER_WINE("an absolute path of the test's host is no Windows path");
    for (bool relative_reference : {true, false}) {
        SCOPED_TRACE(relative_reference ? "a relative reference stored" : "none");
        TempDir dir;
        lay_out_game(dir);
        if (!relative_reference)
            write_file(dir / "GAME/NEW/ZELTEXT", record_file(record('0', "Welcome") + record('1', "Help")));
        write_file(dir / "GAME/LST", listing_line(1, '0', "Willkommen"));
        RunResult r = run_program(ZELASM_PATH, {"--check", "LST", "NEW/ZELTEXT.", dir / "GAME/NEW/PROMPTS"}, in(dir / "GAME"));
        EXPECT_EQ(r.out.find(ASM_WARNING) != std::string::npos, relative_reference) << r.out;
        EXPECT_EQ(r.status, relative_reference ? 1 : 0) << r.out;
    }
}

// Under -C a file that cannot be opened is named as seen from where the
// command was typed: joined to the directories -C entered, as the user
// would type it to look. Without -C, and for an absolute name, as given.
TEST(DirectoryOption, AFileThatCannotBeOpenedIsNamedWithItsDirectory)
{
    TempDir dir;
    make_dir(dir / "GAME");
    make_dir(dir / "GAME/NEW");
    for (const char* place : {"GAME/REC", "GAME/NEW/REC"})
        write_file(dir / place, record_file(record('0', "a\x80")));
    write_file(dir / "de.lst", listing_line(1, '0', "b"));
    const std::string absent = dir / "none.lst";
    struct Case {
        const char* name;
        bool assembles;
        std::vector<std::string> args;
        std::string out;   // after the banner
        std::string err;
    } cases[] = {
        {"the listing, left where the command was typed", true, {"-C", "GAME", "de.lst", "REC", "P"},
         "Could not open file: GAME/de.lst\n", ""},
        {"the record file, -C twice", true, {"-C", "GAME", "-C", "NEW", "../../de.lst", "NOREC", "P"},
         "Could not open file: GAME/NEW/NOREC\n", ""},
        {"-C and a name with backslashes", true, {"-C", "GAME\\NEW", "X\\de.lst", "REC", "P"},
         "Could not open file: GAME\\NEW\\X\\de.lst\n", ""},
        {"-C with a separator at its end", true, {"-CGAME/", "de.lst", "REC", "P"},
         "Could not open file: GAME/de.lst\n", ""},
        {"-C up and down again", true, {"-C", "GAME", "-C", "../GAME", "de.lst", "REC", "P"},
         "Could not open file: GAME/../GAME/de.lst\n", ""},
        {"no -C", true, {"de2.lst", "GAME/REC", "P"}, "Could not open file: de2.lst\n", ""},
        {"an absolute name", true, {"-C", "GAME", absent, "REC", "P"}, "Could not open file: " + absent + "\n", ""},
        {"the table", true, {"-C", "GAME", "--table=cz.tbl", "de.lst", "REC", "P"}, "",
         "zelasm: table GAME/cz.tbl: cannot be read\n"},
        {"the base listing", true, {"-C", "GAME", "--base=old.lst", "../de.lst", "REC", "P"},
         "Could not open file: GAME/old.lst\n", ""},
        {"the limits file", true, {"-C", "GAME", "--limits=L", "../de.lst", "REC", "P"}, "",
         "zelasm: limits GAME/L: cannot be read\n"},
        {"zeldisas, the record file", false, {"-C", "GAME", "NOREC", "OUT"}, "Could not open file: GAME/NOREC\n", ""},
        {"zeldisas, the listing", false, {"-C", "GAME", "REC", "NODIR/OUT"}, "Could not open file: GAME/NODIR/OUT\n",
         ""},
        {"zeldisas, the table", false, {"--table=cz.tbl", "-C", "GAME", "REC", "OUT"}, "",
         "zeldisas: table GAME/cz.tbl: cannot be read\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (under_wine() && c.args[2] == absent)
            continue; // an absolute path of the test's host is no Windows path
        RunResult r = c.assembles ? zelasm(dir, c.args) : zeldisas(dir, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, c.out.empty() ? "" : (c.assembles ? ASM_BANNER : DIS_BANNER) + c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// A hint that names a table to give, where a PO file's header names the
// table it was made with: under -C the name that finds it again from the
// directory entered, so that the option typed as the hint says works; a
// table there wins, and one nowhere keeps the header's name.
TEST(DirectoryOption, TheTableAHintNamesIsFoundAgain)
{
    const std::string table = "80=\xC4\x8C\n";
    const std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n"
                           "X-Character-Table: cz.tbl\\n\"\n\nmsgctxt \"1\"\nmsgid \"a\xC4\x8C\"\nmsgstr \"b\xC4\x8C\"\n";
    struct Case {
        const char* name;
        std::vector<std::string> tables;   // where cz.tbl stands
        std::vector<std::string> args;     // before the names
        std::string game;                  // the directory the names are read in
        std::string give;
        bool found = true;                 // the name given finds the table again
    } cases[] = {
        {"back where the command was typed", {"cz.tbl"}, {"-C", "GAME"}, "GAME", "../cz.tbl"},
        {"with --code-page, which the header contradicts", {"cz.tbl"}, {"--code-page=437", "-C", "GAME"}, "GAME",
         "../cz.tbl"},
        {"two levels down", {"cz.tbl"}, {"-C", "GAME", "-C", "NEW"}, "GAME/NEW", "../../cz.tbl"},
        {"one -C of two levels, with backslashes", {"cz.tbl"}, {"-C", "GAME\\NEW"}, "GAME/NEW", "..\\..\\cz.tbl"},
        {"down, up and down", {"cz.tbl"}, {"-C", "GAME", "-C", "../GAME"}, "GAME", "../cz.tbl"},
        {"in the directory entered", {"cz.tbl", "GAME/cz.tbl"}, {"-C", "GAME"}, "GAME", "cz.tbl"},
        {"nowhere", {}, {"-C", "GAME"}, "GAME", "cz.tbl", false},
        {"no -C, the table in the parent", {"cz.tbl"}, {}, "", "cz.tbl", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        make_dir(dir / "GAME");
        make_dir(dir / "GAME/NEW");
        for (const std::string& place : c.tables)
            write_file(dir / place, table);
        const std::string records = record_file(record('0', "a\x80"));
        const std::string game = dir / (c.game.empty() ? "GAME" : c.game);
        write_file(game + "/REC", records);
        write_file(game + "/de.po", po);
        RunOptions options;
        options.cwd = c.game.empty() ? dir / "GAME" : dir.path;
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--po");
        for (const char* name : {"de.po", "REC", "P"})
            args.push_back(name);
        RunResult r = run_program(ZELASM_PATH, args, options);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.out.find("give --table=" + c.give + ", that table's file\n"), std::string::npos) << r.out;
        EXPECT_EQ(read_file(game + "/REC"), records);
        if (!c.found)
            continue;
        // Typed again as the hint says, without the --code-page.
        std::vector<std::string> again = {"--po", "--table=" + c.give};
        for (std::size_t i = 0; i < c.args.size(); ++i)
            if (c.args[i] != "--code-page=437")
                again.push_back(c.args[i]);
        for (const char* name : {"de.po", "REC", "P"})
            again.push_back(name);
        r = run_program(ZELASM_PATH, again, options);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(read_file(game + "/REC"), record_file(record('0', "b\x80")));
    }
}

// zelasm --po, a German PO file beside NEW: with -C the record file's own
// PROMPTS gets the long translation; from the parent without -C the check
// warns and fails.
TEST(DirectoryOption, ZelasmPoWritesThePromptFilesOfTheDirectoryItRunsIn)
{
    const std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\nX-DOS-Code-Page: 437\\n\"\n\n"
                           "msgctxt \"2\"\nmsgid \"" + NEW_TEXT + "\"\nmsgstr \"" + LONG_TRANSLATION + "\"\n";
    {
        TempDir dir;
        lay_out_game(dir);
        write_file(dir / "GAME/de.po", po);
        RunResult r = run_program(ZELASM_PATH, {"--po", "-C", "NEW", "../de.po", "ZELTEXT.", "PROMPTS"}, in(dir / "GAME"));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(read_file(dir / "GAME/NEW/PROMPTS/prm2"), LONG_TRANSLATION);
        EXPECT_EQ(read_file(dir / "GAME/PROMPTS/prm2"), OLD_TEXT);
    }
    {
        TempDir dir;
        lay_out_game(dir);
        write_file(dir / "GAME/de.po", po);
        RunResult r = run_program(ZELASM_PATH, {"--po", "--check", "de.po", "NEW/ZELTEXT.", "PROMPTS"}, in(dir / "GAME"));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(ASM_WARNING), std::string::npos) << r.out;
        EXPECT_EQ(read_file(dir / "GAME/NEW/PROMPTS/prm2"), NEW_TEXT);
    }
}

// A directory -C cannot enter stops either program before anything is
// read or written, with exit status 2.
TEST(DirectoryOption, RefusesADirectoryItCannotEnter)
{
    struct Case {
        std::vector<std::string> options;
        std::string err;   // after "zelasm: " or "zeldisas: "
    } cases[] = {
        {{"-C", "MISSING"}, "-C MISSING: no such directory\n"},
        {{"-C", "MISSING\\DEEPER"}, "-C MISSING\\DEEPER: no such directory\n"},
        {{"-C", "LST"}, "-C LST: not a directory\n"},
        {{"--directory=LST"}, "-C LST: not a directory\n"},
        {{"-C", ""}, "-C needs a directory\n"},
        {{"--directory="}, "-C needs a directory\n"},
        {{"-C", "GAME", "-C", "GAME"}, "-C GAME: no such directory\n"},
    };
    for (const auto& c : cases) {
        for (bool assembler : {false, true}) {
            SCOPED_TRACE(c.options[0] + " " + (c.options.size() > 1 ? c.options[1] : "") +
                         (assembler ? " zelasm" : " zeldisas"));
            TempDir dir;
            lay_out_game(dir);
            write_file(dir / "LST", TRANSLATED);
            const auto before = tree(dir.path);
            std::vector<std::string> args = c.options;
            if (assembler)
                args.insert(args.end(), {"LST", "GAME/NEW/ZELTEXT.", "PROMPTS"});
            else
                args.insert(args.end(), {"GAME/NEW/ZELTEXT.", "OUT"});
            RunResult r = run_in(dir, assembler ? ZELASM_PATH : ZELDISAS_PATH, args);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, std::string(assembler ? "zelasm: " : "zeldisas: ") + c.err +
                                 (c.err == "-C needs a directory\n" ? (assembler ? ASM_USAGE : DIS_USAGE) : ""));
            EXPECT_EQ(tree(dir.path), before);
        }
    }
    // -C as the last argument has no directory.
    TempDir dir;
    RunResult r = zeldisas(dir, {"REC", "OUT", "-C"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zeldisas: -C needs a directory\n" + DIS_USAGE);
}

// A run with -C DIR is the run started in DIR: on random record files,
// prompt files and listings, the same output, exit status and files.
TEST(DirectoryOption, MinusCIsTheRunStartedThere)
{
    std::mt19937 random(20261224);
    auto text_of = [&](std::size_t length) {
        std::string s;
        for (std::size_t i = 0; i < length; ++i)
            s += static_cast<char>('a' + random() % 26);
        return s;
    };
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // One tree, laid out twice.
        std::string records;
        std::map<std::string, std::string> files;
        int count = 1 + static_cast<int>(random() % 30);
        for (int n = 1; n <= count; ++n) {
            if (random() % 3 == 0) {
                records += record('0', "%PROMPTS\\prm" + std::to_string(n) + ".");
                files["NEW/PROMPTS/prm" + std::to_string(n)] = text_of(random() % 120);
                if (random() % 2)
                    files["PROMPTS/prm" + std::to_string(n)] = text_of(random() % 120);
            } else {
                records += record('0', text_of(random() % 40));
            }
        }
        files["NEW/ZELTEXT"] = record_file(records);
        std::string listing;
        for (int line = 0; line < 10; ++line)
            listing += listing_line(1 + static_cast<int>(random() % (count + 3)), '0', text_of(random() % 120));
        files["LST"] = listing;
        auto lay_out = [&](const TempDir& dir) {
            make_dir(dir / "NEW");
            make_dir(dir / "NEW/PROMPTS");
            make_dir(dir / "PROMPTS");
            for (const auto& [name, content] : files)
                write_file(dir / name, content);
        };
        struct Run {
            std::string program;
            std::vector<std::string> names;   // as seen from NEW
        } runs[] = {
            {ZELDISAS_PATH, {"ZELTEXT.", "../OUT"}},
            {ZELDISAS_PATH, {"--po", "--code-page=437", "ZELTEXT.", "../OUT"}},
            {ZELASM_PATH, {"-v", "../LST", "ZELTEXT.", "PROMPTS"}},
            {ZELASM_PATH, {"-n", "../LST", "ZELTEXT.", "PROMPTS"}},
        };
        for (const auto& run : runs) {
            SCOPED_TRACE(run.names[0]);
            TempDir started, minus_c;
            lay_out(started);
            lay_out(minus_c);
            RunResult a = run_program(run.program, run.names, in(started / "NEW"));
            std::vector<std::string> args = {"-C", "NEW"};
            args.insert(args.end(), run.names.begin(), run.names.end());
            RunResult b = run_in(minus_c, run.program, args);
            EXPECT_EQ(a.status, b.status);
            EXPECT_EQ(a.out, b.out);
            EXPECT_EQ(a.err, b.err);
            EXPECT_EQ(tree(started.path), tree(minus_c.path));
        }
    }
}

} // namespace
