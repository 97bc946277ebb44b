// zelasm's PO reader against gettext's: each fragment of a PO file run
// through msgfmt --check and through zelasm --po, and where they part,
// why; the forbidden characters in every character set; the code page a
// run takes from the header, the option and the environment; and the
// round trip through Translate Toolkit's XLIFF.
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Lines 1 to 5: a header, then a blank line; entries start in line 6.
std::string header(const std::string& charset = "UTF-8", const std::string& page = "437")
{
    return "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=" + charset + "\\n\"\n\"X-DOS-Code-Page: " +
           page + "\\n\"\n\n";
}

const std::string MENU = "Hauptmen\xC3\xBC";   // record 1, as UTF-8
const std::string RECORD_1 = "Hauptmen\x81";   // and in code page 437

void make_records(const TempDir& dir)
{
    make_dir(dir / "P");
    write_file(dir / "REC", record_file(record('0', RECORD_1) + record('1', "") + record('2', "Datei") +
                                        record('3', "Datei")));
}

// The entry for record 1 translated as `str` (a PO string's inside).
std::string entry_1(const std::string& str, const std::string& context = "msgctxt \"1\"\n")
{
    return context + "msgid \"" + MENU + "\"\nmsgstr \"" + str + "\"\n";
}

// One fragment: what msgfmt --check says (its exit status) and what zelasm
// does. Where they part, `why` says why.
struct Fragment {
    const char* name;
    std::string body;          // after the header, from line 6
    int msgfmt;
    int zelasm;
    std::string console;       // zelasm's, between the banner and the closing line
    std::string record_1;      // record 1's text afterwards
    const char* why;
};

TEST(PoReader, AgainstMsgfmtOneRowPerFragment)
{
    const bool gettext = have_tool("msgfmt");
    const std::string menu = "Men\xC3\xBC";
    const Fragment rows[] = {
        {"a translation", entry_1(menu), 0, 0, "", "Men\x81", ""},
        {"msgctxt twice", "msgctxt \"1\"\n" + entry_1(menu), 1, 2,
         "Record #1: PO syntax error in line #7: msgctxt given twice, or after msgid\n", RECORD_1, ""},
        {"msgid twice", "msgctxt \"1\"\nmsgid \"x\"\n" + entry_1(menu, ""), 1, 2,
         "Record #1: PO syntax error in line #8: msgid given twice\n", RECORD_1, ""},
        {"msgstr twice", entry_1(menu) + "msgstr \"x\"\n", 1, 2,
         "Record #1: PO syntax error in line #9: msgstr given twice\n", RECORD_1, ""},
        {"#~| before a live entry", "#~| msgid \"old\"\n" + entry_1(menu), 1, 2,
         "Record #1: PO syntax error in line #7: #~ on some lines of an entry and not on others\n", RECORD_1, ""},
        {"#~ on some lines of an entry", "#~ msgctxt \"1\"\nmsgid \"" + MENU + "\"\nmsgstr \"x\"\n", 1, 2,
         "Record #1: PO syntax error in line #7: #~ on some lines of an entry and not on others\n", RECORD_1, ""},
        {"a comment between msgid and msgstr", "msgctxt \"1\"\nmsgid \"" + MENU + "\"\n# note\nmsgstr \"x\"\n", 1, 2,
         "Record #1: PO syntax error in line #8: a comment between the keywords of an entry\n", RECORD_1, ""},
        {"an escape gettext has not", entry_1("Men\\?"), 1, 2,
         "Record #1: PO syntax error in line #8: an escape PO has not\n", RECORD_1, ""},
        {"\\x41BC: gettext reads one escape", entry_1("\\x41BC"), 0, 2,
         "Record #1: PO syntax error in line #8: an escape whose value does not fit a byte (gettext reads \\x41BC "
         "as one escape)\n",
         RECORD_1, "msgfmt keeps the low byte, 0xBC: never what was meant, \"ABC\" or anything else"},
        {"\\x41 and \\x0041 are A", entry_1("\\x41\\x0041"), 0, 0, "", "AA", ""},
        // Each escape letter PO has, as the byte gettext makes of it.
        {"\\a", entry_1("A\\aB"), 0, 0, "", "A\aB", ""},
        {"\\b", entry_1("A\\bB"), 0, 0, "", "A\bB", ""},
        {"\\f", entry_1("A\\fB"), 0, 0, "", "A\fB", ""},
        {"\\t", entry_1("A\\tB"), 0, 0, "", "A\tB", ""},
        {"\\v", entry_1("A\\vB"), 0, 0, "", "A\vB", ""},
        {"\\\\", entry_1("A\\\\B"), 0, 0, "", "A\\B", ""},
        {"\\\"", entry_1("A\\\"B"), 0, 0, "", "A\"B", ""},
        {"\\n", entry_1("A\\nB"), 0, 1, "Record #1: line break in the translation in line #8, skipping...\r\n",
         RECORD_1, ""},
        {"\\r", entry_1("A\\rB"), 0, 1, "Record #1: carriage return in the translation in line #8, skipping...\r\n",
         RECORD_1, ""},
        {"\\ooo", entry_1("A\\033\\1B"), 0, 0, "", "A\x1B\x01" "B", ""},
        {"\\xhh", entry_1("A\\x1b\\x7F"), 0, 0, "", "A\x1B\x7F", ""},
        {"octal escapes take three digits", entry_1("\\101\\1012"), 0, 0, "", "AA2", ""},
        {"an octal escape past a byte", entry_1("\\777"), 0, 2,
         "Record #1: PO syntax error in line #8: an escape whose value does not fit a byte (gettext reads \\x41BC "
         "as one escape)\n",
         RECORD_1, "msgfmt keeps the low byte, 0xFF"},
        {"a raw CR in a string", entry_1("Men\r\xC3\xBC"), 0, 1,
         "Record #1: carriage return in the translation in line #8, skipping...\r\n", RECORD_1,
         "msgfmt keeps the CR as a byte of the text; a record's line cannot carry it"},
        {"a raw NUL in a string", entry_1(std::string("Men\0lost", 8)), 0, 1,
         "Record #1: NUL in the translation in line #8, skipping...\r\n", RECORD_1,
         "msgfmt cuts the translation at the NUL without a word; zelasm loses nothing"},
        {"a Ctrl-Z in a string", entry_1("Men\x1A"), 0, 1,
         "Record #1: Ctrl-Z in the translation in line #8, skipping...\r\n", RECORD_1,
         "msgfmt keeps it; a Ctrl-Z would end a listing, so a record never holds one"},
        {"a Ctrl-Z in a comment", "# a\x1A" "b\n" + entry_1(menu), 0, 0, "", "Men\x81", ""},
        {"a Ctrl-Z at the end, as a DOS editor writes it", entry_1(menu) + "\x1A", 1, 2,
         "Record #1: PO syntax error in line #9: a Ctrl-Z outside a string\n", RECORD_1, ""},
        {"a NUL outside a string", entry_1(menu) + std::string("\0\n", 2), 1, 2,
         "Record #1: PO syntax error in line #9: a NUL outside a string\n", RECORD_1, ""},
        {"the same entry twice", entry_1(menu) + "\n" + entry_1(menu), 1, 2,
         "Record #1 has two entries, in lines #7 and #11\n", RECORD_1, ""},
        {"two entries for one record, msgids apart", "msgctxt \"1\"\nmsgid \"x\"\nmsgstr \"y\"\n\n" + entry_1(menu), 0,
         2, "Record #1 has two entries, in lines #7 and #11\n", RECORD_1,
         "gettext tells entries apart by msgctxt and msgid; a record takes one text, so which would be a guess"},
        {"an obsolete entry the same as a live one",
         entry_1(menu) + "\n#~ msgctxt \"1\"\n#~ msgid \"" + MENU + "\"\n#~ msgstr \"x\"\n", 1, 2,
         "The PO file has one msgctxt and msgid twice, in lines #7 and #11 (one may be obsolete): delete one\n",
         RECORD_1, ""},
        {"a live entry the same as an obsolete one before it",
         "#~ msgctxt \"1\"\n#~ msgid \"" + MENU + "\"\n#~ msgstr \"x\"\n\n" + entry_1(menu), 1, 2,
         "The PO file has one msgctxt and msgid twice, in lines #7 and #11 (one may be obsolete): delete one\n",
         RECORD_1, ""},
        {"two obsolete entries alike", "#~ msgid \"a\"\n#~ msgstr \"x\"\n\n#~ msgid \"a\"\n#~ msgstr \"y\"\n", 1, 2,
         "The PO file has one msgctxt and msgid twice, in lines #6 and #9 (one may be obsolete): delete one\n",
         RECORD_1, ""},
        {"an obsolete entry of another msgctxt", entry_1(menu) + "\n#~ msgid \"" + MENU + "\"\n#~ msgstr \"x\"\n", 0,
         0, "", "Men\x81", ""},
        {"two entries alike without msgctxt", "#: REC:1\nmsgid \"a\"\nmsgstr \"\"\n\n#: REC:2\nmsgid \"a\"\nmsgstr \"\"\n",
         1, 2, "The PO file has one msgctxt and msgid twice, in lines #7 and #11 (one may be obsolete): delete one\n",
         RECORD_1, ""},
        // Byte 0x04 joins msgctxt and msgid in a compiled catalogue.
        {"byte 0x04 in a translation", entry_1("Men\x04"), 1, 2,
         "Record #1: PO syntax error in line #8: byte 0x04, which gettext keeps for msgctxt, in a string\n", RECORD_1,
         ""},
        {"byte 0x04 in a fuzzy translation", "#, fuzzy\n" + entry_1("Men\x04"), 1, 2,
         "Record #1: PO syntax error in line #9: byte 0x04, which gettext keeps for msgctxt, in a string\n", RECORD_1,
         ""},
        {"byte 0x04 in an obsolete entry", "#~ msgid \"a\"\n#~ msgstr \"\x04\"\n\n" + entry_1(menu), 1, 2,
         "PO syntax error in line #7: byte 0x04, which gettext keeps for msgctxt, in a string\n", RECORD_1, ""},
        {"byte 0x04 in a previous string", "#| msgid \"a\x04\"\n" + entry_1(menu), 1, 2,
         "PO syntax error in line #6: byte 0x04, which gettext keeps for msgctxt, in a string\n", RECORD_1, ""},
        {"byte 0x04 in a msgid", entry_1(menu, "msgctxt \"2\"\nmsgid \"a\x04\"\nmsgstr \"b\"\n\nmsgctxt \"1\"\n"), 1, 2,
         "Record #2: PO syntax error in line #7: byte 0x04, which gettext keeps for msgctxt, in a string\n", RECORD_1,
         ""},
        {"byte 0x04 in a comment", "# a\x04" "b\n" + entry_1(menu), 0, 0, "", "Men\x81", ""},
        {"\\004 in a msgid", entry_1(menu, "msgctxt \"2\"\nmsgid \"a\\004\"\nmsgstr \"b\"\n\nmsgctxt \"1\"\n"), 1, 2,
         "Record #2: PO syntax error in line #7: byte 0x04, which gettext keeps for msgctxt, in a string\n", RECORD_1,
         ""},
        {"\\x04 in a msgctxt", "msgctxt \"1\\x04\"\nmsgid \"a\"\nmsgstr \"b\"\n\n" + entry_1(menu), 1, 2,
         "Record #1: PO syntax error in line #6: byte 0x04, which gettext keeps for msgctxt, in a string\n", RECORD_1, ""},
        {"\\004 in a previous msgctxt", "#| msgctxt \"\\004\"\n#| msgid \"a\"\n" + entry_1(menu), 1, 2,
         "PO syntax error in line #6: byte 0x04, which gettext keeps for msgctxt, in a string\n", RECORD_1, ""},
        {"\\004 in a translation", entry_1("Men\\004"), 1, 1,
         "Record #1: byte 0x04 (gettext's context separator) in the translation in line #8, skipping...\r\n", RECORD_1,
         "msgfmt refuses the file; zelasm refuses the entry, as it does a line break"},
        // Previous strings come as msgmerge writes them: msgctxt, msgid, msgid_plural.
        {"#| msgctxt without #| msgid", "#| msgctxt \"1\"\n" + entry_1(menu), 1, 2,
         "PO syntax error in line #7: #| lines out of order (msgctxt, msgid, msgid_plural, each once)\n",
         RECORD_1, ""},
        {"#| msgctxt after #| msgid", "#| msgid \"old\"\n#| msgctxt \"1\"\n" + entry_1(menu), 1, 2,
         "PO syntax error in line #7: #| lines out of order (msgctxt, msgid, msgid_plural, each once)\n", RECORD_1, ""},
        {"#| msgid_plural alone", "#| msgid_plural \"olds\"\n" + entry_1(menu), 1, 2,
         "PO syntax error in line #6: #| lines out of order (msgctxt, msgid, msgid_plural, each once)\n", RECORD_1, ""},
        {"#| msgid twice", "#| msgid \"old\"\n#| msgid \"older\"\n" + entry_1(menu), 1, 2,
         "PO syntax error in line #7: #| lines out of order (msgctxt, msgid, msgid_plural, each once)\n", RECORD_1, ""},
        {"#| msgid and #| msgid_plural", "#| msgid \"old\"\n#| msgid_plural \"olds\"\n" + entry_1(menu), 0, 0, "",
         "Men\x81", ""},
        {"a previous string not in the charset", "#| msgid \"old\xFF\"\n" + entry_1(menu), 1, 2,
         "PO syntax error in line #6: bytes not in the PO file's charset, in an obsolete entry or a #| line\n",
         RECORD_1, ""},
        {"an obsolete string not in the charset", "#~ msgid \"old\xC3\"\n#~ msgstr \"x\"\n\n" + entry_1(menu), 1, 2,
         "PO syntax error in line #6: bytes not in the PO file's charset, in an obsolete entry or a #| line\n",
         RECORD_1, ""},
        {"msgstr[N] out of order", "msgctxt \"2\"\nmsgid \"a\"\nmsgid_plural \"b\"\nmsgstr[1] \"c\"\n\n" + entry_1(menu),
         1, 2, "Record #2: PO syntax error in line #9: msgstr[N] out of order (0, 1, 2 and so on)\n", RECORD_1, ""},
        {"a msgctxt with leading zeros", entry_1(menu, "msgctxt \"001\"\n"), 0, 0, "", "Men\x81", ""},
        {"no msgctxt: the #: reference gives the record", entry_1(menu, "#: REC:1\n"), 0, 0, "", "Men\x81", ""},
        {"the reference to the record file among others", entry_1(menu, "#: other.c:5 rec:1\n"), 0, 0, "",
         "Men\x81", ""},
        {"references to two records, no msgctxt", entry_1(menu, "#: A:1 B:5\n"), 0, 1,
         "Entry in line #7 is not for one record (it has no msgctxt, and its #: references name records #1 and #5), "
         "skipping...\r\n",
         RECORD_1, ""},
        {"msgctxt and #: disagree", entry_1(menu, "#: REC:5\nmsgctxt \"1\"\n"), 0, 1,
         "Record #1: the entry in line #8 says record #5 in its #: reference in line #6, skipping...\r\n", RECORD_1,
         ""},
        {"xliff2po's msgctxt, the reference", entry_1(menu, "#: REC:1\nmsgctxt \"REC:1\"\n"), 0, 0, "", "Men\x81",
         ""},
        {"previous strings, as msgmerge --previous writes them", "#| msgctxt \"1\"\n#| msgid \"old\"\n" + entry_1(menu),
         0, 0, "", "Men\x81", ""},
        {"#~| before an obsolete entry",
         "#~| msgid \"old\"\n#~ msgctxt \"1\"\n#~ msgid \"" + MENU + "\"\n#~ msgstr \"x\"\n", 0, 0, "", RECORD_1, ""},
        {"a blank line between msgid and msgstr", "msgctxt \"1\"\nmsgid \"" + MENU + "\"\n\nmsgstr \"" + menu + "\"\n",
         0, 0, "", "Men\x81", ""},
        {"a fuzzy flag, then a blank line", "#, fuzzy\n\n" + entry_1(menu), 0, 0, "", RECORD_1, ""},
        {"keywords and strings on any line", "msgctxt\n\"1\" msgid \"" + MENU + "\" msgstr\n\"" + menu + "\"\n", 0, 0,
         "", "Men\x81", ""},
        {"a string without a keyword", "\"x\"\n" + entry_1(menu), 0, 0, "", "Men\x81",
         ""}, // it continues the header's msgstr, in gettext and here
        {"text that is no keyword", entry_1(menu) + "hello\n", 1, 2,
         "Record #1: PO syntax error in line #9: text that is no keyword, string or comment\n", RECORD_1, ""},
        {"an entry without msgstr", "msgctxt \"1\"\nmsgid \"" + MENU + "\"\n", 1, 2,
         "Record #1: PO syntax error in line #7: an entry without msgstr\n", RECORD_1, ""},
    };
    for (const Fragment& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        make_records(dir);
        const std::string po = header() + row.body;
        write_file(dir / "IN.po", po);
        if (gettext) {
            EXPECT_EQ(shell_in(dir, "msgfmt --check -o /dev/null IN.po"), row.msgfmt) << row.why;
        }
        const std::string before = read_file(dir / "REC");
        RunResult r = zelasm(dir, {"--po", "IN.po", "REC", "P"});
        EXPECT_EQ(r.status, row.zelasm) << r.out;
        if (row.zelasm == 2) {
            EXPECT_EQ(r.out, ASM_BANNER + row.console);
        } else {
            long lines = 0;
            for (char c : po)
                lines += c == '\n';
            if (!po.empty() && po.back() != '\n')
                ++lines;
            EXPECT_EQ(r.out, ASM_BANNER + row.console + done(lines));
        }
        EXPECT_TRUE(read_file(dir / "REC") == with_text(before, 1, row.record_1));
    }
}

// What comes before the first entry is read as gettext reads it too: text
// that is no PO, or a file in UTF-16 (every other byte a NUL), stops the
// run before anything is written, as msgfmt refuses it.
TEST(PoReader, AFaultBeforeTheFirstEntryStopsTheRun)
{
    const bool gettext = have_tool("msgfmt");
    const struct {
        const char* name;
        std::string po;
    } rows[] = {
        {"text before the header", "garbage\n" + header() + entry_1("Men\xC3\xBC")},
        {"UTF-16 with its byte order mark", std::string("\xFF\xFEm\0s\0g\0i\0d\0 \0\"\0\"\0\n\0", 20)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        make_records(dir);
        write_file(dir / "IN.po", row.po);
        if (gettext) {
            EXPECT_NE(shell_in(dir, "msgfmt --check -o /dev/null IN.po"), 0);
        }
        const std::string before = read_file(dir / "REC");
        RunResult r = zelasm(dir, {"--po", "--check", "IN.po", "REC", "P"});
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(r.out, ASM_BANNER + "PO syntax error in line #1: text that is no keyword, string or comment\n");
        r = zelasm(dir, {"--po", "IN.po", "REC", "P"});
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(read_file(dir / "REC"), before);
    }
}

// A line break, a carriage return, a NUL and a Ctrl-Z are refused in a
// translation however the file writes them: as an escape, as the byte
// itself, or as what the charset makes of other bytes (UTF-7's "+AAo-").
TEST(PoReader, ForbiddenCharactersInEveryCharset)
{
    struct Charset { const char* name; std::string menu, translated; } charsets[] = {
        {"UTF-8", MENU, "Men\xC3\xBC"},
        {"ISO-8859-1", "Hauptmen\xFC", "Men\xFC"},
        {"CP1252", "Hauptmen\xFC", "Men\xFC"},
        {"UTF-7", "Hauptmen+APw-", "Men+APw-"},
    };
    struct Character { const char* what; std::string escape, raw, utf7; } characters[] = {
        {"line break", "\\n", "", "+AAo-"},
        {"carriage return", "\\r", "\r", "+AA0-"},
        {"NUL", "\\000", std::string(1, '\0'), "+AAA-"},
        {"Ctrl-Z", "\\032", "\x1A", "+ABo-"},
    };
    for (const auto& cs : charsets) {
        for (const auto& ch : characters) {
            std::vector<std::string> forms = {ch.escape};
            if (!ch.raw.empty())
                forms.push_back(ch.raw);
            if (std::string(cs.name) == "UTF-7")
                forms.push_back(ch.utf7);
            for (const std::string& form : forms) {
                SCOPED_TRACE(std::string(cs.name) + ", " + ch.what + " as " + (form == ch.escape ? "escape" : "bytes"));
                TempDir dir;
                make_records(dir);
                write_file(dir / "IN.po", header(cs.name) + "msgctxt \"1\"\nmsgid \"" + cs.menu + "\"\nmsgstr \"" +
                                              cs.translated + form + "x\"\n");
                const std::string before = read_file(dir / "REC");
                for (const char* mode : {"--check", "--po"}) {
                    std::vector<std::string> args = {"--po", "IN.po", "REC", "P"};
                    if (std::string(mode) == "--check")
                        args.insert(args.begin(), "--check");
                    RunResult r = zelasm(dir, args);
                    // UTF-7 has no byte for a NUL or a Ctrl-Z of its own: they must be encoded.
                    const bool not_utf7 = std::string(cs.name) == "UTF-7" && form != ch.utf7 &&
                                          (std::string(ch.what) == "NUL" || std::string(ch.what) == "Ctrl-Z");
                    // Windows converts a charset by its code page number, and UTF-7 has none there.
                    const bool unconverted = under_wine() && std::string(cs.name) == "UTF-7";
                    const std::string said =
                        unconverted ? "The PO file is in UTF-7, which this host cannot convert"
                        : not_utf7  ? "Record #1: line #8 is not in the PO file's charset, UTF-7"
                                    : std::string("Record #1: ") + ch.what + " in the translation in line #8";
                    EXPECT_EQ(r.status, not_utf7 || unconverted ? 2 : 1) << r.out;
                    EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
                    EXPECT_TRUE(read_file(dir / "REC") == before);
                }
            }
        }
    }
}

// What a header's charset cannot be, and bytes that are not in it: the
// run stops before anything is written, naming the line.
TEST(PoReader, ACharsetTheBytesAreNotInStopsWhole)
{
    struct Case { const char* name; std::string po; std::string console; } cases[] = {
        {"Latin-1 bytes under a UTF-8 header",
         header() + entry_1("Men\xC3\xBC") + "\nmsgctxt \"3\"\nmsgid \"Datei\"\nmsgstr \"Fichi\xE9r\"\n",
         "Record #3: line #12 is not in the PO file's charset, UTF-8 (see the header in line #1)\n"},
        {"a msgid in another charset", header() + "msgctxt \"1\"\nmsgid \"Hauptmen\xFC\"\nmsgstr \"x\"\n",
         "Record #1: line #7 is not in the PO file's charset, UTF-8 (see the header in line #1)\n"},
        {"UTF-8 under a UTF-7 header, which has no 8-bit bytes", header("UTF-7") + entry_1("Men\xC3\xBC"),
         "Record #1: line #7 is not in the PO file's charset, UTF-7 (see the header in line #1)\n"},
        {"a charset that does not keep ASCII", header("UTF-16") + entry_1("Men"),
         "The PO file's charset UTF-16 is not one a PO file can be in (it does not keep ASCII as ASCII)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        make_records(dir);
        write_file(dir / "IN.po", c.po);
        const std::string before = read_file(dir / "REC");
        for (const char* check : {"", "--check"}) {
            std::vector<std::string> args = {"--po", "IN.po", "REC", "P"};
            if (*check)
                args.insert(args.begin(), check);
            RunResult r = zelasm(dir, args);
            EXPECT_EQ(r.status, 2);
            // Windows converts a charset by its code page number, and neither has one there.
            const char* unnamed = c.po.find("charset=UTF-7") != std::string::npos    ? "UTF-7"
                                  : c.po.find("charset=UTF-16") != std::string::npos ? "UTF-16"
                                                                                      : nullptr;
            if (under_wine() && unnamed)
                EXPECT_EQ(r.out, ASM_BANNER + "The PO file is in " + unnamed + ", which this host cannot convert\n");
            else
                EXPECT_EQ(r.out, ASM_BANNER + c.console);
            EXPECT_TRUE(read_file(dir / "REC") == before);
        }
    }
}

// The page a template was written with (W) × --code-page × ZEL_CODE_PAGE:
// the header's page wins over the environment's, a --code-page that
// contradicts it stops the run naming both, and after every run that ends
// with 0 each text applied lists exactly as written under W.
TEST(PoReader, CodePageMatrix)
{
    if (!have_tool("msgen"))
        GTEST_SKIP() << "the gettext tools are not installed";
    // "¥" and "é" have other bytes in 437 and 850.
    const std::string yen_437 = "Yen \x9D", yen_850 = "Yen \xBE";
    for (const int written : {437, 850}) {
        const int other = written == 437 ? 850 : 437;
        const std::string w = std::to_string(written), o = std::to_string(other);
        for (const std::string& option : {std::string(), w, o}) {
            for (const std::string& env : {std::string(), w, o}) {
                SCOPED_TRACE("written with " + w + ", --code-page=" + option + ", ZEL_CODE_PAGE=" + env);
                TempDir dir;
                make_dir(dir / "P");
                write_file(dir / "REC", record_file(record('0', written == 437 ? yen_437 : yen_850) +
                                                    record('1', "Datei")));
                ASSERT_EQ(zeldisas(dir, {"--po", "--code-page=" + w, "REC", "T.pot"}).status, 0);
                std::string out;
                ASSERT_EQ(shell_in(dir, "msgen T.pot | sed 's/^msgstr \"Datei\"/msgstr \"Caf\xC3\xA9 \xC2\xA5\"/' > IN.po",
                                &out),
                          0)
                    << out;
                std::vector<std::string> args = {"--po", "IN.po", "REC", "P"};
                if (!option.empty())
                    args.insert(args.begin(), "--code-page=" + option);
                RunOptions run;
                if (!env.empty())
                    run.env = {"ZEL_CODE_PAGE=" + env};
                const std::string before = read_file(dir / "REC");
                RunResult r = zelasm(dir, args, run);
                if (option == o) {
                    EXPECT_EQ(r.status, 2);
                    EXPECT_NE(r.out.find("--code-page=" + o + " contradicts the PO file's header in line #"),
                              std::string::npos)
                        << r.out;
                    EXPECT_NE(r.out.find("X-DOS-Code-Page: " + w + ": give --code-page=" + w + ", or none\n"),
                              std::string::npos)
                        << r.out;
                    EXPECT_TRUE(read_file(dir / "REC") == before);
                    continue;
                }
                EXPECT_EQ(r.status, 0) << r.out;
                ASSERT_EQ(zeldisas(dir, {"--code-page=" + w, "REC", "OUT.LST"}).status, 0);
                EXPECT_EQ(read_file(dir / "OUT.LST"), "  1 0 Yen \xC2\xA5\r\n  2 1 Caf\xC3\xA9 \xC2\xA5\r\n");
            }
        }
    }
}

// Through po2xliff and xliff2po, which drop msgctxt (or, where two entries
// share a msgid, put the reference there) and keep "#:" lines: the file
// that comes back applies exactly as the PO file does.
TEST(PoReader, XliffRoundTripAppliesAsThePoFile)
{
    if (!have_tool("msgen") || !have_tool("po2xliff") || !have_tool("xliff2po"))
        GTEST_SKIP() << "gettext or Translate Toolkit is not installed";
    auto build = [](const TempDir& dir) {
        make_records(dir);
        ASSERT_EQ(zeldisas(dir, {"--po", "--code-page=437", "REC", "T.pot"}).status, 0);
        std::string out;
        // The references a template carries, where it has none of its own.
        ASSERT_EQ(shell_in(dir,
                        "grep -q '^#: ' T.pot || sed -i 's/^msgctxt \"\\([0-9]*\\)\"$/#: REC:\\1\\n&/' T.pot; "
                        "msgen T.pot | sed 's/^msgstr \"Datei\"/msgstr \"Fichier\"/; "
                        "s/^msgstr \"Hauptmen.*/msgstr \"Men\xC3\xBC\"/' > fr.po",
                        &out),
                  0)
            << out;
    };
    TempDir direct, round;
    build(direct);
    build(round);
    std::string out;
    ASSERT_EQ(shell_in(round, "po2xliff fr.po fr.xlf && xliff2po fr.xlf back.po", &out), 0) << out;
    const std::string back = read_file(round / "back.po");
    EXPECT_EQ(back.find("msgctxt \"1\""), std::string::npos) << back;
    RunResult a = zelasm(direct, {"--po", "fr.po", "REC", "P"});
    RunResult b = zelasm(round, {"--po", "back.po", "REC", "P"});
    EXPECT_EQ(a.status, 0) << a.out;
    EXPECT_EQ(b.status, 0) << b.out;
    const std::string original =
        record_file(record('0', RECORD_1) + record('1', "") + record('2', "Datei") + record('3', "Datei"));
    EXPECT_TRUE(read_file(direct / "REC") ==
                with_text(with_text(with_text(original, 1, "Men\x81"), 3, "Fichier"), 4, "Fichier"));
    EXPECT_TRUE(read_file(round / "REC") == read_file(direct / "REC"));
}

// What -n, -v and --check say of an entry, and the plain run's message.
TEST(PoReader, MessagesNameTheRecord)
{
    TempDir dir;
    make_dir(dir / "P");
    std::string records;
    for (int n = 1; n <= 20; ++n)
        records += record(n == 20 ? '7' : '0', "text " + std::to_string(n));
    write_file(dir / "REC", record_file(records));
    const std::string po = header() + "msgctxt \"1\"\nmsgid \"text 1\"\nmsgstr \"\"\n\n" +
                           "#, fuzzy\nmsgctxt \"2\"\nmsgid \"text 2\"\nmsgstr \"x\"\n\n" +
                           "msgctxt \"3\"\nmsgid \"text 3\"\nmsgstr \"" + std::string(250, 'L') + "\xE2\x82\xAC\"\n\n" +
                           "msgctxt \"20\"\nmsgid \"text 20\"\nmsgstr \"zwanzig\"\n";
    write_file(dir / "IN.po", po);
    const std::string too_long_in_full =
        "Record #3: U+20AC (\xE2\x82\xAC) at column 251 is not in code page 437 in line #17, skipping...\r\n"
        "Record #3: text too long in line #16 (251 code-page bytes; 77 stay in the record, at most 249 fit a prompt "
        "file), skipping...\r\n";
    RunResult n = zelasm(dir, {"-n", "--po", "IN.po", "REC", "P"});
    EXPECT_EQ(n.status, 1);
    EXPECT_NE(n.out.find(too_long_in_full), std::string::npos) << n.out;
    EXPECT_NE(n.out.find("1 untranslated and 1 fuzzy entries not applied\n"), std::string::npos) << n.out;
    EXPECT_EQ(n.out.find("untranslated in line"), std::string::npos) << n.out;
    RunResult check = zelasm(dir, {"--check", "--po", "IN.po", "REC", "P"});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find(too_long_in_full), std::string::npos) << check.out;
    RunResult v = zelasm(dir, {"-n", "-v", "--po", "IN.po", "REC", "P"});
    EXPECT_NE(v.out.find("Record #1: untranslated in line #7, not applied\n"), std::string::npos) << v.out;
    EXPECT_NE(v.out.find("Record #2: fuzzy in line #12, not applied\n"), std::string::npos) << v.out;
    RunResult plain = zelasm(dir, {"--po", "IN.po", "REC", "P"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.out.find("Record #3: U+20AC"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("Text too long in line #16, skipping...\r\n"), std::string::npos) << plain.out;
    // The progress line shows the record's own type.
    EXPECT_NE(plain.out.find("20 7 zwanzig..."), std::string::npos) << plain.out;
}

// A PO file from a pipe cannot be read twice: it is checked as it is
// planned, and a fault anywhere stops the run before anything is written.
TEST(PoReader, APipeStopsAtTheFault)
{
    struct Case {
        std::string body;
        std::string said;
    } cases[] = {
        {"\nmsgctxt \"3\"\nmsgctxt \"3\"\n",
         "Record #3: PO syntax error in line #11: msgctxt given twice, or after msgid\n"},
        // Found only once the whole file is read: the header may come last.
        {"\nmsgctxt \"3\"\nmsgid \"Datei\"\nmsgid_plural \"Dateien\"\nmsgstr[0] \"a\"\nmsgstr[1] \"b\"\n",
         "The plural entry in line #11 is translated, and the PO file's header has no Plural-Forms with nplurals and "
         "plural: add one, or leave the entry untranslated\n"},
        {"\n#~ msgctxt \"1\"\n#~ msgid \"" + MENU + "\"\n#~ msgstr \"x\"\n",
         "The PO file has one msgctxt and msgid twice, in lines #7 and #11 (one may be obsolete): delete one\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        TempDir dir;
        make_records(dir);
        write_file(dir / "IN.po", header() + entry_1("Men\xC3\xBC") + c.body);
        std::string out;
        const std::string program = ZELASM_PATH;
        EXPECT_EQ(shell_in(dir, "cat IN.po | '" + program + "' --po /dev/stdin REC P", &out), 2);
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
        EXPECT_EQ(out.find("lines done"), std::string::npos) << out;
        EXPECT_TRUE(read_file(dir / "REC") == record_file(record('0', RECORD_1) + record('1', "") +
                                                          record('2', "Datei") + record('3', "Datei")));
    }
}

// Multi-byte charsets whose second bytes may be 0x5C: a backslash there
// is part of its character, as gettext reads it, and escapes after it are
// read as escapes. SHIFT_JIS is refused on every host: glibc reads its
// 0x5C as a yen sign, Windows as a backslash; so is a charset this host
// reads so (ISO646-JP, a yen sign too).
TEST(PoReader, MultiByteCharsetsReadEscapesAfterTheirCharacters)
{
    const bool gettext = have_tool("msgfmt");
    struct Case {
        const char* charset;
        const char* windows;     // the name Windows converts it by, if any
        std::string character;   // ending in 0x5C
    } cases[] = {{"BIG5", "CP950", "\xA5\x5C"},
                 {"GBK", "CP936", "\x81\x5C"},
                 {"GB18030", nullptr, "\x81\x5C"},
                 {"CP932", "CP932", "\x83\x5C"}};
    for (const Case& each : cases) {
        if (under_wine() && !each.windows)
            continue;
        const Case c = {under_wine() ? each.windows : each.charset, nullptr, each.character};
        SCOPED_TRACE(c.charset);
        TempDir dir;
        make_records(dir);
        // The character ends a string, then comes before an escape: record 4's
        // fuzzy entry holds both; record 3's translation applies.
        write_file(dir / "IN.po", header(c.charset) + "#, fuzzy\nmsgctxt \"4\"\nmsgid \"Datei\"\nmsgstr \"" +
                                      c.character + "\" \"" + c.character + "\\t\"\n\nmsgctxt \"3\"\nmsgid "
                                      "\"Datei\"\nmsgstr \"File\\t\"\n");
        // gettext knows the charset by its own name, not by Windows'.
        if (gettext && !under_wine()) {
            EXPECT_EQ(shell_in(dir, "msgfmt --check -o /dev/null IN.po"), 0);
        }
        const std::string before = read_file(dir / "REC");
        RunResult r = zelasm(dir, {"--po", "IN.po", "REC", "P"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(read_file(dir / "REC") == with_text(before, 3, "File\t")) << r.out;
    }
    TempDir dir;
    make_records(dir);
    write_file(dir / "IN.po", header("ISO646-JP") + entry_1("Men"));
    const std::string before = read_file(dir / "REC");
    RunResult r = zelasm(dir, {"--po", "IN.po", "REC", "P"});
    EXPECT_EQ(r.status, 2);
    // Windows converts no charset by that name.
    EXPECT_NE(r.out.find(under_wine() ? "The PO file is in ISO646-JP, which this host cannot convert"
                                      : "charset ISO646-JP does not read bytes 0x5C"),
              std::string::npos)
        << r.out;
    write_file(dir / "IN.po", header("SHIFT_JIS") + entry_1("Men\x81"));
    r = zelasm(dir, {"--po", "IN.po", "REC", "P"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, ASM_BANNER + "The PO file's charset SHIFT_JIS does not read bytes 0x5C and 0x7E as \\ and ~ on "
                                  "every system (SHIFT_JIS has a yen sign there): convert the file to UTF-8 (msgconv "
                                  "-t UTF-8)\n");
    EXPECT_TRUE(read_file(dir / "REC") == before);
}

} // namespace

// In PO mode a message names the record as well as the line, since a PO
// file's lines are not its records' numbers: a text for a prompt file
// whose reference would not fit its record.
TEST(PoReader, APromptPathTooLongNamesTheRecord)
{
    TempDir dir;
    make_records(dir);
    const std::string prompts(75, 'P');
    make_dir(dir / prompts);
    write_file(dir / "IN.po", header() + entry_1(std::string(100, 'x')));
    const std::string before = read_file(dir / "REC");
    RunResult r = zelasm(dir, {"--po", "IN.po", "REC", prompts});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, ASM_BANNER + "Record #1: prompt path too long in line #7, skipping...\r\n" + done(8));
    EXPECT_TRUE(read_file(dir / "REC") == before);
}
