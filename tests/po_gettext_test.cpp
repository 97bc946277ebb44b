// PO templates against the tools translators pass them through: gettext's
// msgfmt, msginit, msgen, msgmerge, msgcat and msgattrib, and Translate
// Toolkit's po2xliff, xliff2po, po2csv and csv2po. Whatever bytes the
// records hold, in every code page, the template passes those tools and
// what comes back applies byte for byte; a record a PO file cannot carry,
// or whose text a listing cannot show, has no entry and is named.
#include "../host/code_page.h"
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

#define SKIP_WITHOUT(tool)                                                        \
    do {                                                                          \
        if (!have_tool(tool))                                                          \
            GTEST_SKIP() << tool << " is not installed (tools/install-build-deps)"; \
    } while (0)

// The record numbers of a PO file's entries, from their msgctxt lines.
std::set<int> entries(const std::string& po)
{
    std::set<int> numbers;
    std::istringstream in(po);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("msgctxt \"", 0) == 0)
            numbers.insert(std::atoi(line.c_str() + 9));
    return numbers;
}

// A PO file written without wrapping, every translation given `prefix` in
// front of it (the header's is empty and stays so).
std::string prefixed(const std::string& po, const std::string& prefix)
{
    std::istringstream in(po);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("msgstr \"", 0) == 0 && line.size() > 9 && line[8] != '"')
            line.insert(8, prefix);
        out += line + "\n";
    }
    return out;
}

// Each entry's msgid as written (escapes as they are, continued lines
// joined), by the record number of its reference line.
std::map<int, std::string> msgids(const std::string& po)
{
    std::map<int, std::string> ids;
    std::istringstream in(po);
    int number = 0;
    bool in_id = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#: ", 0) == 0) {
            number = std::atoi(line.c_str() + line.rfind(':') + 1);
        } else if (line.rfind("msgid \"", 0) == 0 && number) {
            ids[number] = line.substr(7, line.size() - 8);
            in_id = true;
            continue;
        } else if (in_id && line.rfind("\"", 0) == 0) {
            ids[number] += line.substr(1, line.size() - 2);
            continue;
        }
        in_id = false;
    }
    return ids;
}

// Whether the run's console names record `number`, as it does for each
// record it leaves out.
bool named(const RunResult& r, int number)
{
    const std::string name = "Record #" + std::to_string(number) + " ";
    return r.out.find(name) != std::string::npos || r.err.find(name) != std::string::npos;
}

// Every byte but zero in a record of its own, as its type and in its text,
// and in two prompt files' texts: the control and ASCII bytes, and those
// beyond ASCII.
struct EveryByte {
    std::string records;
    std::string prompt_low, prompt_high;
};

constexpr int LOW_RECORD = 256, HIGH_RECORD = 257;

EveryByte every_byte(const TempDir& dir)
{
    EveryByte e;
    std::string body;
    for (int b = 0x01; b <= 0xFF; ++b)
        body += record(static_cast<char>(b), std::string("a") + static_cast<char>(b) + "z");
    body += record('0', "%P\\prm256.") + record('0', "%P\\prm257.");
    e.records = record_file(body);
    // Without what no prompt file's text can hold in a listing or a PO file.
    for (int b = 0x01; b <= 0x7F; ++b)
        if (std::string("\x04\a\b\n\v\f\r\x1A").find(static_cast<char>(b)) == std::string::npos)
            e.prompt_low += static_cast<char>(b);
    for (int b = 0x80; b <= 0xFF; ++b)
        e.prompt_high += static_cast<char>(b);
    make_dir(dir / "P");
    write_file(dir / "REC", e.records);
    write_file(dir / "P/PRM256", e.prompt_low);
    write_file(dir / "P/PRM257", e.prompt_high);
    return e;
}

// Every byte 0x01 to 0xFF in each code page: the template passes msgfmt
// --check, and what msginit, msgen and msgmerge make of it applies back
// byte for byte: as it is, nothing changes; with every translation
// prefixed, every record with an entry gets exactly that.
TEST(PoGettext, EveryByteInEveryCodePageComesBack)
{
    SKIP_WITHOUT("msgfmt");
    const std::string uncarried = "\x04\a\b\v\f";
    const std::string breaks = "\n\r\x1A";
    const std::string makers[] = {
        "msginit --no-translator --no-wrap -l en_US -i T.pot -o A.po",
        "msgen --no-wrap T.pot -o A.po",
        "msgmerge --quiet --no-wrap T.pot T.pot -o M.po && msgen --no-wrap M.po -o A.po",
    };
    for (int page : CODE_PAGE_CANDIDATES) {
        SCOPED_TRACE(page);
        TempDir dir;
        const EveryByte e = every_byte(dir);
        RunResult r = zeldisas(dir, {"--po", "--code-page=" + std::to_string(page), "REC", "T.pot"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const std::string pot = read_file(dir / "T.pot");
        const std::set<int> numbers = entries(pot);
        for (int b = 0x01; b <= 0xFF; ++b) {
            const char c = static_cast<char>(b);
            if (uncarried.find(c) != std::string::npos) {
                EXPECT_NE(r.err.find("Record #" + std::to_string(b) + " left out: its text holds byte"),
                          std::string::npos) << b << r.err;
                EXPECT_EQ(numbers.count(b), 0u) << b;
            } else if (breaks.find(c) != std::string::npos) {
                EXPECT_EQ(numbers.count(b), 0u) << b;
            }
            // Each record has its entry or is named; in 437 every other one has one.
            EXPECT_TRUE(numbers.count(b) == 1 || named(r, b)) << b;
            if (page == 437 && uncarried.find(c) == std::string::npos && breaks.find(c) == std::string::npos) {
                EXPECT_EQ(numbers.count(b), 1u) << b;
            }
        }
        EXPECT_EQ(numbers.count(LOW_RECORD), 1u);
        EXPECT_TRUE(numbers.count(HIGH_RECORD) == 1 || named(r, HIGH_RECORD));

        std::string out;
        EXPECT_EQ(shell_in(dir, "msgfmt --check -o /dev/null T.pot", &out), 0) << out;
        if (have_tool("po2xliff")) {
            // Through XLIFF every text comes back as gettext wrote it.
            ASSERT_EQ(shell_in(dir, "msgen T.pot -o E.po && po2xliff E.po X.xlf && xliff2po X.xlf X.po", &out), 0)
                << out;
            const std::map<int, std::string> ids = msgids(read_file(dir / "E.po"));
            EXPECT_EQ(ids.size(), numbers.size());
            EXPECT_EQ(msgids(read_file(dir / "X.po")), ids);
        }
        for (const std::string& make : makers) {
            SCOPED_TRACE(make);
            ASSERT_EQ(shell_in(dir, make, &out), 0) << out;
            // As it comes: every entry shows its record's text already.
            RunResult same = zelasm(dir, {"--po", "A.po", "REC", "P"});
            EXPECT_EQ(same.status, 0) << same.out << same.err;
            EXPECT_TRUE(read_file(dir / "REC") == e.records);
            EXPECT_TRUE(read_file(dir / "P/PRM256") == e.prompt_low);
            EXPECT_TRUE(read_file(dir / "P/PRM257") == e.prompt_high);
            // Translated: each text comes back with the prefix, in its place.
            write_file(dir / "B.po", prefixed(read_file(dir / "A.po"), "T"));
            RunResult translated = zelasm(dir, {"--po", "B.po", "REC", "P"});
            EXPECT_EQ(translated.status, 0) << translated.out << translated.err;
            std::string expected = e.records;
            for (int b = 0x01; b <= 0xFF; ++b)
                if (numbers.count(b))
                    expected = with_text(expected, b, std::string("Ta") + static_cast<char>(b) + "z");
            EXPECT_TRUE(read_file(dir / "REC") == expected);
            EXPECT_TRUE(read_file(dir / "P/PRM256") == "T" + e.prompt_low);
            EXPECT_TRUE(read_file(dir / "P/PRM257") == (numbers.count(HIGH_RECORD) ? "T" : "") + e.prompt_high);
            write_file(dir / "REC", e.records);
            write_file(dir / "P/PRM256", e.prompt_low);
            write_file(dir / "P/PRM257", e.prompt_high);
        }
    }
}

// What applying a PO file with zelasm --po left.
struct Applied {
    int status = -1;
    std::string records;
    std::map<std::string, std::string> prompts;
    std::string console;
};

// Records as translators meet them: accents and box drawing in code page
// 437, quotes, a backslash, a tab and a control byte, one of a control
// type, a long text in a prompt file, and the same text in three records.
void make_tree(const TempDir& dir)
{
    make_dir(dir / "P");
    write_file(dir / "P/PRM3", "A text too long for its record, so it lives in a prompt file: " +
                                   std::string(40, 'z') + " \x82t\x82.");
    write_file(dir / "REC",
               record_file(record('0', "Hauptmen\x81") + record('1', "\xDA\xC4 Datei \xC4\xBF") +
                           record('2', "%P\\prm3.") + record('3', "say \"yes\" \\ no\tthen") +
                           record('4', "Help") + record('5', "Help") + record('\x07', "Bell\x01type") +
                           record('6', "Help") + record('7', "Caf\x82 ferm\x82") + record('8', "Untranslated")));
}

// Applies `po_name`, a file in `dir`, to a fresh tree there.
Applied apply_in(const TempDir& dir, const std::string& po_name)
{
    make_tree(dir);
    RunResult r = zelasm(dir, {"--po", po_name, "REC", "P"});
    return {r.status, read_file(dir / "REC"), prompt_files(dir), r.out + r.err};
}

// The tree's template T.pot and its translation fr.po, in which every
// entry is translated ("Fr " in front) but record 10, which stays
// untranslated, and record 9, whose translation is fuzzy; and what fr.po
// itself does when applied.
class PoRoundTrip : public testing::Test {
protected:
    void SetUp() override
    {
        if (!have_tool("msgfmt") || !have_tool("po2xliff"))
            GTEST_SKIP() << "gettext's or Translate Toolkit's tools are not installed (tools/install-build-deps)";
        make_tree(work);
        ASSERT_EQ(zeldisas(work, {"--po", "--code-page=437", "REC", "T.pot"}).status, 0);
        std::string out;
        ASSERT_EQ(shell_in(work, "msgen --no-wrap T.pot -o E.po", &out), 0) << out;
        std::string po = prefixed(read_file(work / "E.po"), "Fr ");
        const std::string untranslated = "msgid \"Untranslated\"\nmsgstr \"Fr Untranslated\"";
        po.replace(po.find(untranslated), untranslated.size(), "msgid \"Untranslated\"\nmsgstr \"\"");
        po.insert(po.find("msgctxt \"9\""), "#, fuzzy\n");
        write_file(work / "fr.po", po);
        ASSERT_EQ(shell_in(work, "msgfmt --check -o /dev/null fr.po", &out), 0) << out;

        TempDir dir;
        write_file(dir / "fr.po", po);
        direct = apply_in(dir, "fr.po");
        ASSERT_EQ(direct.status, 0) << direct.console;
        TempDir original;
        make_tree(original);
        std::string expected = read_file(original / "REC");
        const char* texts[] = {"Hauptmen\x81", "\xDA\xC4 Datei \xC4\xBF", nullptr, "say \"yes\" \\ no\tthen", "Help",
                               "Help", "Bell\x01type", "Help", nullptr, nullptr};
        for (int n = 1; n <= 10; ++n)
            if (texts[n - 1])
                expected = with_text(expected, n, std::string("Fr ") + texts[n - 1]);
        ASSERT_TRUE(direct.records == expected) << direct.console;
        ASSERT_EQ(direct.prompts.at("PRM3").substr(0, 9), "Fr A text");
    }

    // What `make` (shell commands, from T.pot and fr.po to IN.po) gives
    // applies as fr.po does, but for the records in `changed`, to which
    // the tool itself gives another text.
    void applies_as_the_po_file(const std::string& make, const std::vector<std::pair<int, std::string>>& changed)
    {
        TempDir dir;
        write_file(dir / "T.pot", read_file(work / "T.pot"));
        write_file(dir / "fr.po", read_file(work / "fr.po"));
        std::string out;
        ASSERT_EQ(shell_in(dir, make, &out), 0) << out;
        const Applied a = apply_in(dir, "IN.po");
        EXPECT_EQ(a.status, direct.status) << a.console;
        std::string records = direct.records;
        for (const auto& [number, text] : changed)
            records = with_text(records, number, text);
        EXPECT_TRUE(a.records == records) << a.console << read_file(dir / "IN.po");
        EXPECT_EQ(a.prompts, direct.prompts);
    }

    TempDir work;
    Applied direct;
};

// gettext's own tools, and CSV through Translate Toolkit against the
// template.
TEST_F(PoRoundTrip, ThroughGettextAndCsvApplyAsThePoFileDoes)
{
    struct Case {
        const char* name;
        std::string make;
        std::vector<std::pair<int, std::string>> changed;
    } cases[] = {
        {"msgcat, every line wrapped at 20 columns", "msgcat -w 20 fr.po -o IN.po", {}},
        {"msgattrib, sorted and wrapped at 30 columns", "msgattrib --sort-output -w 30 fr.po -o IN.po", {}},
        {"msgmerge of the translation with its template", "msgmerge --quiet fr.po T.pot -o IN.po", {}},
        // csv2po reads back neither a backslash as po2csv writes it (two)
        // nor a fuzzy flag (CSV has none): what a translator must check.
        {"po2csv and back with csv2po against the template", "po2csv fr.po X.csv && csv2po -t T.pot X.csv IN.po",
         {{4, "Fr say \"yes\" \\\\ no\tthen"}, {9, "Fr Caf\x82 ferm\x82"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        applies_as_the_po_file(c.make, c.changed);
    }
}

// XLIFF, as CAT tools (OmegaT, Trados, memoQ) exchange it: xliff2po drops
// every msgctxt, and gives the three entries of the same text the
// reference as their context instead; the reference lines stay.
TEST_F(PoRoundTrip, ThroughXliffAppliesAsThePoFileDoes)
{
    applies_as_the_po_file("po2xliff fr.po X.xlf && xliff2po X.xlf IN.po", {});
}

// A CAT tool fills the targets and leaves the units unapproved: xliff2po
// makes each of them fuzzy, so none applies, and -n, -v and --check say
// where to approve them. Entries msgattrib made fuzzy are not the CAT
// tool's, and the plain run says nothing more than before.
TEST_F(PoRoundTrip, UnitsLeftUnapprovedInTheCatToolAreNamed)
{
    const std::string approve =
        "Most fuzzy entries came through xliff2po, which makes fuzzy every unit not approved: approve them in the CAT "
        "tool, then convert again\n";
    struct Case {
        const char* name;
        std::string make;
        bool said;
    } cases[] = {
        {"xliff2po, no unit approved",
         "po2xliff fr.po X.xlf && sed 's/approved=\"yes\"/approved=\"no\"/' X.xlf >Y.xlf && xliff2po Y.xlf IN.po", true},
        {"xliff2po, one unit not approved (fuzzy in fr.po)", "po2xliff fr.po X.xlf && xliff2po X.xlf IN.po", true},
        {"xliff2po, every unit approved",
         "msgattrib --clear-fuzzy fr.po -o A.po && po2xliff A.po X.xlf && xliff2po X.xlf IN.po", false},
        {"msgattrib --set-fuzzy", "msgattrib --set-fuzzy fr.po -o IN.po", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "fr.po", read_file(work / "fr.po"));
        std::string out;
        ASSERT_EQ(shell_in(dir, c.make, &out), 0) << out;
        make_tree(dir);
        for (const std::vector<std::string>& mode : {std::vector<std::string>{"-n"}, {"--check"}, {"-v"}}) {
            std::vector<std::string> args = mode;
            args.insert(args.end(), {"--po", "IN.po", "REC", "P"});
            RunResult r = zelasm(dir, args);
            EXPECT_EQ(r.out.find(approve) != std::string::npos, c.said) << mode[0] << r.out;
            EXPECT_NE(r.out.find(" fuzzy entries not applied\n"), std::string::npos) << mode[0] << r.out;
        }
        TempDir again;
        write_file(again / "IN.po", read_file(dir / "IN.po"));
        make_tree(again);
        RunResult plain = zelasm(again, {"--po", "IN.po", "REC", "P"});
        EXPECT_EQ(plain.out.find("CAT tool"), std::string::npos) << plain.out;
    }
}

// Records a template leaves out, each named on standard error with why:
// a text a PO file cannot carry, and a prompt file whose text a listing
// cannot show (its msgid would be the reference, which a translation
// would replace). The others get their entries; exit status 1.
TEST(PoGettext, RecordsLeftOutOfTheTemplate)
{
    struct Case {
        const char* name;
        std::string text;      // record 2's text
        std::string prompt;    // P/PRM2, where it is not "-"
        std::string err;       // what is said on standard error
    } cases[] = {
        {"a clean record", "Datei", "-", ""},
        {"byte 0x04, gettext's context separator", "a\x04z", "-",
         "Record #2 left out: its text holds byte 0x04, which gettext reads as its context separator\n"},
        {"byte 0x07, written \\a by gettext", "Beep\a", "-",
         "Record #2 left out: its text holds byte 0x07, which gettext writes as \\a and Translate Toolkit reads as "
         "two characters\n"},
        {"byte 0x0C, written \\f by gettext", "\fPage", "-",
         "Record #2 left out: its text holds byte 0x0C, which gettext writes as \\f and Translate Toolkit reads as "
         "two characters\n"},
        {"byte 0x04 in the prompt file's text", "%P\\prm2.", std::string(90, 'x') + "\x04",
         "Record #2 left out: its text holds byte 0x04, which gettext reads as its context separator\n"},
        {"a prompt file that does not exist", "%P\\prm2.", "-",
         "Record #2 left out: its prompt file P\\prm2. does not exist\n"},
        {"a prompt file holding a line break", "%P\\prm2.", "two\r\nlines",
         "Record #2 left out: its prompt file P\\prm2. holds a line break\n"},
        {"an empty prompt file", "%P\\prm2.", "", "Record #2 left out: its prompt file P\\prm2. is empty\n"},
        {"a prompt file holding a Ctrl-Z", "%P\\prm2.", "end\x1A", "Record #2 left out: its prompt file P\\prm2. holds a Ctrl-Z\n"},
        {"a prompt file holding a zero byte", "%P\\prm2.", std::string("a\0b", 3),
         "Record #2 left out: its prompt file P\\prm2. holds a zero byte\n"},
        {"a prompt file holding a reference", "%P\\prm2.", "%P\\prm9.",
         "Record #2 left out: its prompt file P\\prm2. holds a prompt reference\n"},
        {"a prompt file longer than a line carries", "%P\\prm2.", std::string(250, 'L'),
         "Record #2 left out: its prompt file P\\prm2. holds more than the 249 bytes a listing line carries\n"},
        {"a prompt file longer than the longest line", "%P\\prm2.", std::string(300, 'L'),
         "Record #2 left out: its prompt file P\\prm2. holds more than the 249 bytes a listing line carries\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        make_dir(dir / "P");
        if (c.prompt != "-")
            write_file(dir / "P/PRM2", c.prompt);
        write_file(dir / "REC", record_file(record('0', "Hauptmen\x81") + record('1', c.text) + record('2', "Ende")));
        RunResult r = zeldisas(dir, {"--po", "--code-page=437", "REC", "T.pot"});
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, DIS_BANNER + "1   \r2   \r3   \r\n");
        const std::set<int> numbers = entries(read_file(dir / "T.pot"));
        EXPECT_EQ(numbers, (c.err.empty() ? std::set<int>{1, 2, 3} : std::set<int>{1, 3}));
        // A listing shows such a record as ever, and says nothing.
        RunResult listed = zeldisas(dir, {"--code-page=437", "REC", "T.LST"});
        EXPECT_EQ(listed.status, 0);
        EXPECT_EQ(listed.err, "");
    }

    // A prompt file that cannot be read: a directory in its place.
    TempDir dir;
    make_dir(dir / "P");
    make_dir(dir / "P/PRM1");
    write_file(dir / "REC", record_file(record('0', "%P\\prm1.")));
    RunResult r = zeldisas(dir, {"--po", "--code-page=437", "REC", "T.pot"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Record #1 left out: its prompt file P\\prm1. cannot be read\n");

    // Past record 999 a line's number takes a column more, and a prompt
    // file's text a byte less; one line each for many records.
    TempDir many;
    make_dir(many / "P");
    std::string body;
    for (int n = 1; n <= 1000; ++n)
        body += record('0', n == 1000 ? "%P\\prm1000." : "%P\\prm" + std::to_string(n) + ".");
    write_file(many / "P/PRM1000", std::string(249, 'L'));
    write_file(many / "REC", record_file(body));
    r = zeldisas(many, {"--po", "--code-page=437", "REC", "T.pot"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1000);
    EXPECT_NE(r.err.find("Record #999 left out: its prompt file P\\prm999. does not exist\n"), std::string::npos);
    EXPECT_NE(r.err.find("Record #1000 left out: its prompt file P\\prm1000. holds more than the 248 bytes a "
                         "listing line carries\n"),
              std::string::npos);
    EXPECT_EQ(entries(read_file(many / "T.pot")).size(), 0u);
}

// Each entry names its record in a reference line, where gettext puts
// one (after the extracted comments, before msgctxt), with the record
// file's name as given; blanks, which would split it, and bytes beyond
// ASCII are '_'. gettext's tools and an XLIFF round trip keep it.
TEST(PoGettext, ReferenceLines)
{
    SKIP_WITHOUT("msgcat");
    SKIP_WITHOUT("po2xliff");
    TempDir dir;
    make_dir(dir / "P");
    // A Windows build gets its arguments in another encoding: there the
    // name has blanks alone.
    const std::string name = under_wine() ? "my rec" : "my rec\xC3\xA9";
    const std::string shown = under_wine() ? "my rec" : "my rec??";
    const std::string reference = under_wine() ? "#: my_rec:" : "#: my_rec__:";
    write_file(dir / name, record_file(record('0', "Hauptmen\x81") + record('\x1B', "Datei")));
    ASSERT_EQ(zeldisas(dir, {"--po", "--code-page=437", name, "T.pot"}).status, 0);
    const std::string pot = read_file(dir / "T.pot");
    EXPECT_NE(pot.find("\"Project-Id-Version: " + shown + "\\n\"\n"), std::string::npos) << pot;
    const std::string second = "\n#. type 0x1B\n"
                               "#. at most 77 code-page bytes stay in the record; up to 249 go to a prompt file\n"
                               + reference + "2\n"
                               "msgctxt \"2\"\n"
                               "msgid \"Datei\"\n"
                               "msgstr \"\"\n";
    EXPECT_EQ(pot.substr(pot.size() - second.size()), second) << pot;
    std::string out;
    ASSERT_EQ(shell_in(dir, "msgen T.pot -o E.po && msgcat -w 10 E.po -o C.po && po2xliff E.po X.xlf && "
                         "xliff2po X.xlf B.po", &out), 0) << out;
    for (const char* po : {"C.po", "B.po"}) {
        SCOPED_TRACE(po);
        const std::string text = read_file(dir / po);
        EXPECT_NE(text.find("\n" + reference + "1\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\n" + reference + "2\n"), std::string::npos) << text;
    }
}

} // namespace
