// PO files against GNU gettext's own tools: what zeldisas --po writes
// passes msgfmt --check, and what msgcat, msgattrib, msgmerge, msgen and a
// hand-edited file make of it reads back through zelasm --po into exactly
// the record file and prompt files expected.
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Asks msgfmt alone, as the tools these tests run come in the same gettext package. The shell
// exits 127 where the command is not found, so only a msgfmt that really ran and succeeded gives
// 0.
bool have_gettext()
{
    return std::system("msgfmt --version >/dev/null 2>&1") == 0;
}

// A macro, not a function: GTEST_SKIP returns from the function it stands in, and inside a helper
// it would leave only the helper while the test ran on. The do-while makes it one statement, so it
// takes a semicolon like a call. Use it first in a test, before any tool is run.
#define SKIP_WITHOUT_GETTEXT()                                           \
    do {                                                                 \
        if (!have_gettext())                                             \
            GTEST_SKIP() << "the gettext tools are not installed";       \
    } while (0)

// Runs a gettext tool in `dir`; its exit status, with what it printed in `out`.
int gettext_tool(const TempDir& dir, const std::string& command, std::string* out = nullptr)
{
    // Each call writes its log over the last one, so `out` holds the output of this command alone.
    // The log lies among the test's own files, so no test may name a file tool.log.
    const std::string log = dir / "tool.log";
    // The parentheses make the redirection cover a whole pipeline or && list; without them only
    // its last command would be logged.
    int status = std::system(("cd '" + dir.path + "' && (" + command + ") >'" + log + "' 2>&1").c_str());
    if (out)
        *out = read_file(log);
    // A tool ended by a signal has no exit status; 128 stands for that, so a crash is not taken
    // for success. For a pipeline the shell reports the status of its last command.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The bytes from `from` to `to`, both included. The counter is an int because an unsigned char
// could never pass 0xFF, and a range ending there would loop for ever.
std::string bytes(int from, int to)
{
    std::string s;
    for (int b = from; b <= to; ++b)
        s += static_cast<char>(b);
    return s;
}

// Records of every kind: short texts, an empty one, a reference to a prompt
// file, bytes above 0x7F in code page 437, quotes and backslashes.
void make_tree(const TempDir& dir)
{
    // The directory has to exist before PRM3 can be written into it.
    make_dir(dir / "P");
    // 97 bytes: 32 of opening text, 60 of z and 5 at the end, more than the 79 a record's text
    // field holds. The third record refers to this file.
    write_file(dir / "P/PRM3", "A text too long for its record, " + std::string(60, 'z') + " \x82t\x82.");
    // Tests number records from 1, while the type characters here start at '0': type '2' is record
    // 3, the one with the reference, and type '4' is record 5, "Datei". In code page 437, 0x81 is
    // ü and comes out in UTF-8 as C3 BC.
    write_file(dir / "REC", record_file(record('0', "Hauptmen\x81") + record('1', "") + record('2', "%P\\prm3.") +
                                        record('3', "say \"yes\" \\ no") + record('4', "Datei")));
}

// Two halves: first every byte from 0x20 to 0xFF under two code pages, to see that msgfmt accepts
// whatever can stand in a text, then the small tree, whose template is also looked at entry by
// entry.
TEST(Po, TemplatesPassMsgfmt)
{
    SKIP_WITHOUT_GETTEXT();
    // The three ranges join without a gap into 224 bytes, among them the quote, the backslash and
    // 0x7F, which need care in a PO string.
    struct Case { int page; std::string texts; } cases[] = {
        {437, bytes(0x20, 0x6C) + bytes(0x6D, 0xB9) + bytes(0xBA, 0xFF)},
        {850, bytes(0x20, 0x6C) + bytes(0x6D, 0xB9) + bytes(0xBA, 0xFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        TempDir dir;
        std::string body;
        // Pieces of 70 bytes fit the 79-byte text field. The 224 bytes make four records of 70,
        // 70, 70 and 14, as substr stops at the end of the string. No piece starts with '%', which
        // would make it look like a prompt reference.
        for (std::size_t at = 0; at < c.texts.size(); at += 70)
            body += record('0', c.texts.substr(at, 70));
        // Control characters get a record of their own. The literal is split after \x7F because a
        // hex escape takes in every hex digit that follows, and the c of "controls" is one.
        write_file(dir / "REC", record_file(body + record('9', "\x01\x02\t\x7F" "controls")));
        RunResult r = zeldisas(dir, {"--po", "--code-page=" + std::to_string(c.page), "REC", "T.pot"});
        EXPECT_EQ(r.status, 0) << r.out;
        std::string out;
        EXPECT_EQ(gettext_tool(dir, "msgfmt --check -o /dev/null T.pot", &out), 0) << out;
        // Looks at the printed text as well as the exit status, so a complaint that msgfmt prints
        // while still exiting with 0 fails the test too.
        EXPECT_EQ(out.find("error"), std::string::npos) << out;
    }
    TempDir dir;
    make_tree(dir);
    // ASSERT, not EXPECT: everything below reads T.pot, and would only add misleading failures if
    // it had not been written.
    ASSERT_EQ(zeldisas(dir, {"--po", "--code-page=437", "REC", "T.pot"}).status, 0);
    std::string out;
    EXPECT_EQ(gettext_tool(dir, "msgfmt --check -o /dev/null T.pot", &out), 0) << out;
    const std::string pot = read_file(dir / "T.pot");
    // One entry a record with a text; the empty record 2 has none.
    EXPECT_NE(pot.find("msgctxt \"1\"\nmsgid \"Hauptmen\xC3\xBC\"\nmsgstr \"\"\n"), std::string::npos) << pot;
    EXPECT_EQ(pot.find("msgctxt \"2\""), std::string::npos);
    // Record 3 holds only a reference. The translator sees the prompt file's text, and this
    // extracted comment tells where it comes from.
    EXPECT_NE(pot.find("#. in the prompt file P\\prm3.\n"), std::string::npos);
    EXPECT_NE(pot.find("msgid \"say \\\"yes\\\" \\\\ no\""), std::string::npos);
    EXPECT_NE(pot.find("\"X-DOS-Code-Page: 437\\n\""), std::string::npos);
    // The count takes in the empty record 2, so it is 5 although the template has four entries.
    EXPECT_NE(pot.find("\"X-Record-Count: 5\\n\""), std::string::npos);

    // Without a code page there is no PO file: it is UTF-8.
    RunResult r = zeldisas(dir, {"--po", "REC", "U.pot"});
    // Status 2 means the run was refused, and a refused run must leave no half-made output file
    // behind.
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(file_exists(dir / "U.pot"));
}

// What the gettext tools make of a template, applied with zelasm --po and
// listed again: the record file and the prompt files expected, byte for byte.
TEST(Po, RoundTripsThroughTheGettextTools)
{
    SKIP_WITHOUT_GETTEXT();
    // The sed commands rely on msgen having filled each msgstr with its msgid: they find the line
    // to translate by its original text, as in msgstr "Datei". The bytes C3 BC in a command are ü
    // in UTF-8, and are expected back as 0x81 in the record.
    struct Case {
        const char* name;
        std::string make;              // shell commands in the directory, from T.pot to IN.po
        std::string record_1;          // record 1's text afterwards
        std::string prompt_3;          // P/PRM3 afterwards, "" as it was
        int status;
    } cases[] = {
        {"msgen: every msgstr its msgid, so nothing changes", "msgen T.pot -o IN.po", "Hauptmen\x81", "", 0},
        {"msgen, then msgcat wraps every line at 20 columns", "msgen T.pot | msgcat -w 20 - -o IN.po",
         "Hauptmen\x81", "", 0},
        {"a translation, sorted and re-wrapped by msgattrib",
         "msgen T.pot | sed 's/^msgstr \"Datei\"/msgstr \"Fichier\"/' > A.po && "
         "msgattrib --sort-output -w 30 A.po -o IN.po",
         "Hauptmen\x81", "", 0},
        {"entries marked fuzzy by msgattrib are not applied",
         "msgen T.pot | sed 's/^msgstr \"Hauptmen.*/msgstr \"Men\xC3\xBC principal\"/' > A.po && "
         "msgattrib --set-fuzzy --only-file=A.po A.po -o IN.po",
         "Hauptmen\x81", "", 0},
        {"a long translation goes to the prompt file",
         "msgen --no-wrap T.pot | sed 's/^msgstr \"A text too long.*/msgstr \"" + std::string(100, 'L') +
             "\"/' > IN.po",
         "Hauptmen\x81", std::string(100, 'L'), 0},
        {"a hand-edited file with CR LF line ends",
         "msgen T.pot | sed 's/^msgstr \"Hauptmen.*/msgstr \"Men\xC3\xBC\"/' | sed 's/$/\\r/' > IN.po",
         "Men\x81", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        make_tree(dir);
        ASSERT_EQ(zeldisas(dir, {"--po", "--code-page=437", "REC", "T.pot"}).status, 0);
        std::string out;
        ASSERT_EQ(gettext_tool(dir, c.make, &out), 0) << out;
        // Both files are read after the template is made and before zelasm runs. What is expected
        // is built from these bytes, so every record that a case does not mention must come
        // through unchanged.
        const std::string records_before = read_file(dir / "REC");
        const std::string prompt_before = read_file(dir / "P/PRM3");
        struct stat before;
        stat((dir / "REC").c_str(), &before);
        RunResult r = zelasm(dir, {"--po", "IN.po", "REC", "P"});
        EXPECT_EQ(r.status, c.status) << r.out;
        // Where record 1 keeps its text, this puts the same bytes back, and `expected` stays equal
        // to `records_before`; the check for an untouched file further down depends on that.
        std::string expected = with_text(records_before, 1, c.record_1);
        // Record 5 has no field in the table: the case that translates it is known by the word in
        // its shell command. A new case using "Fichier" is taken to translate record 5 too.
        if (c.make.find("Fichier") != std::string::npos)
            expected = with_text(expected, 5, "Fichier");
        // The 100-byte translation cannot fit the 79-byte field, so it goes to PRM3 and record 3
        // keeps the reference it had. REC is then expected unchanged even though the prompt file
        // is rewritten.
        if (!c.prompt_3.empty()) {
            expected = with_text(expected, 3, "%P\\prm3.");
            EXPECT_EQ(read_file(dir / "P/PRM3"), c.prompt_3);
        } else {
            EXPECT_EQ(read_file(dir / "P/PRM3"), prompt_before);
        }
        // Compared inside EXPECT_TRUE so that a failure does not print two whole binary record
        // files.
        EXPECT_TRUE(read_file(dir / "REC") == expected);
        if (expected == records_before) {
            // Nothing to change: nothing written, not even the time.
            struct stat after;
            stat((dir / "REC").c_str(), &after);
            // Equal content does not show that the file was left alone, since rewriting the same
            // bytes looks alike. A write in place moves the time, and a new file renamed over the
            // old one changes the inode.
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        // Listed again, the template is the one the translation started from,
        // but for what was translated.
        ASSERT_EQ(zeldisas(dir, {"--po", "--code-page=437", "REC", "AGAIN.pot"}).status, 0);
        EXPECT_EQ(gettext_tool(dir, "msgfmt --check -o /dev/null AGAIN.pot", &out), 0) << out;
    }
}

// A new version of the program ships: its template is merged into the old
// translation with msgmerge; changed texts come back fuzzy, gone ones
// obsolete, and only what still fits is applied.
TEST(Po, UpdateWorkflowWithMsgmerge)
{
    SKIP_WITHOUT_GETTEXT();
    TempDir dir;
    make_tree(dir);
    ASSERT_EQ(zeldisas(dir, {"--po", "--code-page=437", "REC", "OLD.pot"}).status, 0);
    std::string out;
    // Only two entries are really translated. The others keep the msgstr that msgen copied from
    // the msgid, so applying them later changes nothing.
    ASSERT_EQ(gettext_tool(dir,
                           "msgen OLD.pot | sed 's/^msgstr \"Datei\"/msgstr \"Fichier\"/; "
                           "s/^msgstr \"Hauptmen.*/msgstr \"Menu principal\"/' > fr.po",
                           &out),
              0)
        << out;
    // The new version: record 1 changed its text, record 5 is gone.
    write_file(dir / "REC", record_file(record('0', "Hauptmen\x81 (neu)") + record('1', "") + record('2', "%P\\prm3.") +
                                        record('3', "say \"yes\" \\ no") + record('4', "")));
    // Record 5 is still in the file but empty, and an empty record gets no entry. To msgmerge its
    // old entry is therefore gone, which is what makes it obsolete.
    ASSERT_EQ(zeldisas(dir, {"--po", "--code-page=437", "REC", "NEW.pot"}).status, 0);
    // The order matters: the old translation comes first and the new template second, so the
    // result has the template's entries with the old translations carried over.
    ASSERT_EQ(gettext_tool(dir, "msgmerge --quiet fr.po NEW.pot -o MERGED.po", &out), 0) << out;
    const std::string merged = read_file(dir / "MERGED.po");
    // "Hauptmenü (neu)" is close enough to the old msgid for msgmerge to keep "Menu principal" as
    // a guess, marked fuzzy.
    EXPECT_NE(merged.find("#, fuzzy"), std::string::npos) << merged;
    EXPECT_NE(merged.find("#~ msgid \"Datei\""), std::string::npos) << merged;
    // Read after the new version was written, so the comparison at the end is with the new records
    // and not with those of make_tree.
    const std::string before = read_file(dir / "REC");
    // With -v the entry passed over is named, which the first check on the output below looks for.
    RunResult r = zelasm(dir, {"-v", "--po", "MERGED.po", "REC", "P"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Record #1: fuzzy in line #"), std::string::npos) << r.out;
    // Only record 1 counts as fuzzy. The obsolete "Datei" entry is in neither number, and the
    // entries for records 3 and 4 count as translated because their msgstr is their msgid.
    EXPECT_NE(r.out.find("0 untranslated and 1 fuzzy entries not applied\n"), std::string::npos) << r.out;
    EXPECT_TRUE(read_file(dir / "REC") == before);
}

// What is not applied, and why, each named with its line of the PO file.
TEST(Po, EntriesThatAreNotApplied)
{
    const std::string header = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                               "\"X-DOS-Code-Page: 437\\n\"\n\n";
    const std::string plural_header = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                                      "\"X-DOS-Code-Page: 437\\n\"\n\"Plural-Forms: nplurals=2; plural=n != 1;\\n\"\n\n";
    struct Case {
        const char* name;
        std::string po;
        // Columns count characters, not UTF-8 bytes: in „Soubor“ 5 € the closing quote is at 8 and
        // the euro sign at 12. A line break or Ctrl-Z counts as one column, and several line
        // breaks in one translation are reported once. Messages about a skipped entry end in CR
        // LF, those that stop the run in a plain line feed.
        std::string console;    // between the banner and the closing line
        // 0 where everything was applied or quietly passed over, as untranslated, fuzzy and
        // obsolete entries are; 1 where an entry was skipped with a message; 2 where the run
        // stopped and applied nothing.
        int status;
        std::string record_1;   // record 1's text afterwards
    } cases[] = {
        {"a translation", header + "msgctxt \"1\"\nmsgid \"Hauptmen\xC3\xBC\"\nmsgstr \"Men\xC3\xBC\"\n", "", 0,
         "Men\x81"},
        {"a stale file: the record shows another text",
         header + "msgctxt \"1\"\nmsgid \"Anderes\"\nmsgstr \"Autre\"\n",
         "Record #1 no longer shows the text of the entry in line #6, not applied\r\n", 1, "Hauptmen\x81"},
        {"the record shows the translation already",
         header + "msgctxt \"5\"\nmsgid \"File\"\nmsgstr \"Datei\"\n", "", 0, "Hauptmen\x81"},
        {"untranslated", header + "msgctxt \"1\"\nmsgid \"Hauptmen\xC3\xBC\"\nmsgstr \"\"\n", "", 0, "Hauptmen\x81"},
        {"fuzzy", header + "#, fuzzy\nmsgctxt \"1\"\nmsgid \"Hauptmen\xC3\xBC\"\nmsgstr \"Men\xC3\xBC\"\n", "", 0,
         "Hauptmen\x81"},
        {"obsolete", header + "#~ msgctxt \"1\"\n#~ msgid \"Hauptmen\xC3\xBC\"\n#~ msgstr \"Men\xC3\xBC\"\n", "", 0,
         "Hauptmen\x81"},
        {"plural", plural_header + "msgctxt \"1\"\nmsgid \"a\"\nmsgid_plural \"b\"\nmsgstr[0] \"c\"\nmsgstr[1] \"d\"\n",
         "Record #1: plural entry in line #7, skipping...\r\n", 1, "Hauptmen\x81"},
        // msgfmt refuses a translated plural entry where the header does not say how plurals are told.
        {"plural without Plural-Forms",
         header + "msgctxt \"1\"\nmsgid \"a\"\nmsgid_plural \"b\"\nmsgstr[0] \"c\"\nmsgstr[1] \"d\"\n",
         "The plural entry in line #6 is translated, and the PO file's header has no Plural-Forms with nplurals and "
         "plural: add one, or leave the entry untranslated\n", 2, "Hauptmen\x81"},
        {"plural without Plural-Forms, untranslated",
         header + "msgctxt \"1\"\nmsgid \"a\"\nmsgid_plural \"b\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n",
         "Record #1: plural entry in line #6, skipping...\r\n", 1, "Hauptmen\x81"},
        {"plural of fewer forms than nplurals",
         plural_header + "msgctxt \"1\"\nmsgid \"a\"\nmsgid_plural \"b\"\nmsgstr[0] \"c\"\n",
         "The plural entry in line #7 has 1 forms, and the PO file's header says nplurals=2\n", 2, "Hauptmen\x81"},
        {"a context that is no record number", header + "msgctxt \"menu\"\nmsgid \"x\"\nmsgstr \"y\"\n",
         "Entry in line #6 is not for a record (its msgctxt is no record number), skipping...\r\n", 1,
         "Hauptmen\x81"},
        {"no context", header + "msgid \"x\"\nmsgstr \"y\"\n",
         "Entry in line #5 is not for a record (it has no msgctxt, and no #: reference to a record), "
         "skipping...\r\n", 1,
         "Hauptmen\x81"},
        {"an unterminated string", header + "msgctxt \"1\"\nmsgid \"Hauptmen\xC3\xBC\"\nmsgstr \"Men\n",
         "Record #1: PO syntax error in line #7: a string that does not end on its line\n", 2, "Hauptmen\x81"},
        {"a bad escape", header + "msgctxt \"1\"\nmsgid \"Hauptmen\xC3\xBC\"\nmsgstr \"M\\qn\"\n",
         "Record #1: PO syntax error in line #7: an escape PO has not\n", 2, "Hauptmen\x81"},
        {"a line break in the translation",
         header + "msgctxt \"1\"\nmsgid \"Hauptmen\xC3\xBC\"\nmsgstr \"Men\\n\xC3\xBC\"\n",
         "Record #1: line break in the translation in line #7, skipping...\r\n", 1, "Hauptmen\x81"},
        {"a character the code page lacks", header + "msgctxt \"1\"\nmsgid \"Hauptmen\xC3\xBC\"\nmsgstr \"5 \xE2\x82\xAC\"\n",
         "Record #1: U+20AC (\xE2\x82\xAC) at column 3 is not in code page 437 in line #7, skipping...\r\n", 1, "Hauptmen\x81"},
        // Every problem of the entry at once, as for a listing line.
        {"characters the code page lacks, each named",
         header + "msgctxt \"1\"\nmsgid \"Hauptmen\xC3\xBC\"\nmsgstr \"\xE2\x80\x9ESoubor\xE2\x80\x9C 5 \xE2\x82\xAC\"\n",
         "Record #1: U+201E (\xE2\x80\x9E) at column 1 is not in code page 437 in line #7, skipping...\r\n"
         "Record #1: U+201C (\xE2\x80\x9C) at column 8 is not in code page 437 in line #7, skipping...\r\n"
         "Record #1: U+20AC (\xE2\x82\xAC) at column 12 is not in code page 437 in line #7, skipping...\r\n",
         1, "Hauptmen\x81"},
        {"a line break, a Ctrl-Z and a character the code page lacks",
         header + "msgctxt \"1\"\nmsgid \"Hauptmen\xC3\xBC\"\nmsgstr \"a\\nb\\032c\\nd \xE2\x82\xAC\"\n",
         "Record #1: line break in the translation in line #7, skipping...\r\n"
         "Record #1: Ctrl-Z in the translation in line #7, skipping...\r\n"
         "Record #1: U+20AC (\xE2\x82\xAC) at column 9 is not in code page 437 in line #7, skipping...\r\n",
         1, "Hauptmen\x81"},
        {"a header in another character set",
         "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\"X-DOS-Code-Page: 437\\n\"\n\n"
         "msgctxt \"1\"\nmsgid \"Hauptmen\xFC\"\nmsgstr \"Men\xFC\"\n",
         "", 0, "Men\x81"},
        {"a header without a code page", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
         "msgctxt \"1\"\nmsgid \"Hauptmen\xC3\xBC\"\nmsgstr \"Men\xC3\xBC\"\n",
         "The PO file names no code page (X-DOS-Code-Page): give one, for example --code-page=437\n", 2,
         "Hauptmen\x81"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        make_tree(dir);
        write_file(dir / "IN.po", c.po);
        const std::string before = read_file(dir / "REC");
        RunResult r = zelasm(dir, {"--po", "IN.po", "REC", "P"});
        EXPECT_EQ(r.status, c.status);
        // A stopped run prints its message and no closing line.
        if (c.status == 2) {
            EXPECT_EQ(r.out, ASM_BANNER + c.console);
        } else {
            // The closing line counts lines of the PO file, not entries: four of header and three
            // of entry give "7 lines done...".
            const std::size_t lines = std::count(c.po.begin(), c.po.end(), '\n');
            EXPECT_EQ(r.out, ASM_BANNER + c.console + done(static_cast<long>(lines)));
        }
        // Compares the whole file, so records 2 to 5 must be untouched in every case. That
        // includes the entry for record 5 whose translation is already in place: applying a file
        // twice does no harm and is not taken for a stale entry.
        EXPECT_TRUE(read_file(dir / "REC") == with_text(before, 1, c.record_1));
    }
}

} // namespace
