// zelasm --po against msgfmt on generated PO files (tests/po_generator.h):
// where msgfmt --check refuses a file, zelasm -n refuses it whole; where
// msgfmt accepts it, every record gets exactly the translation the .mo
// holds for its entry, or keeps its text and is named (a text a record
// cannot carry: a line break, a character the code page lacks). The
// departures: a translation msgfmt refuses with the file, zelasm with the
// entry (see departs()).
#include "po_generator.h"
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

bool have_msgfmt()
{
    return std::system("msgfmt --version >/dev/null 2>&1") == 0;
}

std::uint32_t word(const std::string& mo, std::size_t at)
{
    if (at + 4 > mo.size())
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(mo.data() + at);
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A .mo file's messages, as gettext documents the format (little-endian,
// as msgfmt writes it here): each original string, up to a NUL that
// starts its plural, to its translation.
std::map<std::string, std::string> read_mo(const std::string& mo)
{
    std::map<std::string, std::string> messages;
    if (word(mo, 0) != 0x950412DE)
        return messages;
    const std::uint32_t n = word(mo, 8), originals = word(mo, 12), translations = word(mo, 16);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t o_length = word(mo, originals + 8 * i), o_at = word(mo, originals + 8 * i + 4);
        const std::uint32_t t_length = word(mo, translations + 8 * i), t_at = word(mo, translations + 8 * i + 4);
        if (o_at + o_length > mo.size() || t_at + t_length > mo.size())
            break;
        std::string original = mo.substr(o_at, o_length);
        original = original.substr(0, original.find('\0'));
        messages[original] = mo.substr(t_at, t_length);
    }
    return messages;
}

// `text` in `charset` as code page 437 bytes, through iconv; false where
// a character has none.
bool to_437(const char* charset, const std::string& text, std::string& out)
{
    iconv_t cd = iconv_open("CP437", charset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string buffer(4 * text.size() + 16, '\0');
    char* in = const_cast<char*>(text.data());
    char* to = &buffer[0];
    std::size_t left = text.size(), room = buffer.size();
    const bool fine = iconv(cd, &in, &left, &to, &room) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    out = buffer.substr(0, buffer.size() - room);
    return fine;
}

// What a record's text field cannot hold, and what a PO entry's refused for.
bool uncarried(const std::string& text)
{
    return text.find_first_of(std::string("\n\r\x1A\x04\0", 5)) != std::string::npos || text.size() > 77;
}

// Where msgfmt refuses a file for a translation zelasm refuses as an
// entry: \004 in it, or a line break at its start or end, which msgfmt
// --check wants in the msgid as well. zelasm refuses any line break in a
// record's text, and goes on.
bool departs(const po_generator::File& file)
{
    if (file.separator_in_translation)
        return true;
    for (const po_generator::Entry& e : file.entries)
        if (!e.obsolete && !e.str.empty() && (e.str.front() == '\n' || e.str.back() == '\n'))
            return true;
    return false;
}

std::vector<std::string> record_texts()
{
    return {"Text 1", "Say \"hi\" 2", "C:\\GAME 3", "Tab\there 4", "Five", "50 % six", "Seven?", "#8"};
}

std::string records_of(const std::vector<std::string>& texts)
{
    std::string body;
    for (const std::string& t : texts)
        body += record('0', t);
    return record_file(body);
}

} // namespace

TEST(PoMsgfmt, GeneratedFilesReadAsMsgfmtReadsThem)
{
    if (!have_msgfmt())
        GTEST_SKIP() << "msgfmt is not installed (tools/install-build-deps)";
    SKIP_UNDER_WINE("the files go through a shell loop that runs the Linux build");
    constexpr int FILES = 2400;
    const std::vector<std::string> texts = record_texts();
    const std::string records = records_of(texts);
    TempDir dir;
    std::vector<po_generator::File> files;
    for (int i = 0; i < FILES; ++i) {
        files.push_back(po_generator::generate(0x5EED0000u + static_cast<std::uint64_t>(i), texts));
        const std::string sub = dir / std::to_string(i);
        make_dir(sub);
        make_dir(sub + "/P");
        write_file(sub + "/REC", records);
        write_file(sub + "/IN.po", files.back().text);
    }
    // Both tools on every file, eight at a time: msgfmt first, then zelasm
    // -n where it refused, the real run where it accepted.
    const std::string each = "cd \"$0\" && { msgfmt --check -o X.mo IN.po >msgfmt.log 2>&1; echo $? >msgfmt.rc; "
                             "if [ \"$(cat msgfmt.rc)\" = 0 ]; then set -- --po; else set -- -n --po; fi; '" +
                             std::string(ZELASM_PATH) + "' \"$@\" IN.po REC P >zelasm.out 2>&1; echo $? >zelasm.rc; }";
    const std::string command = "cd '" + dir.path + "' && ls | xargs -P 8 -n 1 sh -c '" + [&] {
        std::string quoted;
        for (char c : each)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted;
    }() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    int accepted = 0, refused = 0, applied = 0, failures = 0;
    for (int i = 0; i < FILES && failures < 10; ++i) {
        const po_generator::File& file = files[static_cast<std::size_t>(i)];
        const std::string sub = dir / std::to_string(i);
        const int msgfmt = std::atoi(read_file(sub + "/msgfmt.rc").c_str());
        const int status = std::atoi(read_file(sub + "/zelasm.rc").c_str());
        const std::string out = read_file(sub + "/zelasm.out");
        const std::string after = read_file(sub + "/REC");
        const std::string context = "file " + std::to_string(i) + " in " + file.charset->name + ", msgfmt says:\n" +
                                    read_file(sub + "/msgfmt.log") + "zelasm says:\n" + out + "the file:\n" + file.text;
        // The generator's faults are faults to msgfmt too.
        EXPECT_TRUE(file.fault == po_generator::Fault::None || msgfmt != 0) << context;
        if (msgfmt != 0) {
            ++refused;
            if (file.fault == po_generator::Fault::None && departs(file))
                EXPECT_NE(status, 2) << context;
            else
                EXPECT_EQ(status, 2) << context;
            EXPECT_TRUE(after == records) << context;
        } else {
            ++accepted;
            EXPECT_TRUE(status == 0 || status == 1) << context;
            const std::map<std::string, std::string> mo = read_mo(read_file(sub + "/X.mo"));
            std::string expected = records;
            for (const po_generator::Entry& e : file.entries) {
                if (e.obsolete)
                    continue;
                const std::string key = (e.has_context ? e.context + "\x04" : "") + e.id;
                auto found = mo.find(key);
                if (found == mo.end() || e.plural)
                    continue;
                std::string bytes;
                const bool fits = to_437(file.charset->name, found->second, bytes) && !uncarried(bytes);
                const bool changed = after.substr(80 * e.record, 80) != records.substr(80 * e.record, 80);
                if (fits || changed) {
                    expected = with_text(expected, e.record, bytes);
                    ++applied;
                } else {
                    // Kept and named.
                    EXPECT_NE(out.find("Record #" + std::to_string(e.record) + ": "), std::string::npos) << context;
                }
            }
            EXPECT_TRUE(after == expected) << context;
        }
        // Past a fault, ten files more at most.
        if (::testing::Test::HasFailure())
            ++failures;
    }
    // Both kinds in number.
    EXPECT_GT(accepted, FILES / 3);
    EXPECT_GT(applied, FILES);
    EXPECT_GT(refused, FILES / 8);
}
