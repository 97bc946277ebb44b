#include "reading_judge.h"

#include "../host/console.h"
#include "../shared/record_format.h"

#include <cstdio>
#include <cstring>

// Every reading is a table of each byte's character, built once from the
// host's converters: whether a text reads as its record that way is a walk
// along the record's bytes, each expanded to its character and compared
// with the text's. The tables give only composed characters, none of which
// composes with the next, so a text that reads as its record under one
// reading is already in the composed form that the reading in force
// converts: the table says for the reading in force too what converting
// would store. (A text saved decomposed reads as its record under no
// other reading: it is evidence of nothing.)

namespace {

void add(ReadingJudge& judge, Decoding decoding, int page)
{
    if (page >= 0 && !judge.pages[page]->open)
        return;
    if (decoding == judge.force.decoding && page == judge.force.page)
        return;
    Alternative& a = judge.alternatives[judge.alternative_count++];
    a = Alternative();
    a.reading.decoding = decoding;
    a.reading.page = page;
}

void build_tables(ReadingJudge& judge)
{
    judge.tables_built = true;
    for (int k = 0; k < JUDGE_PAGES; ++k)
        judge.pages[k] = &code_page_table(k);
    // A table in force is read as the code pages are; an editor's save of
    // it is one more reading.
    const int pages = judge.force.page == JUDGE_PAGES ? JUDGE_PAGES + 1 : JUDGE_PAGES;
    if (pages > JUDGE_PAGES) {
        judge.table = ByteTable();
        code_page_fill_table(judge.table, *judge.page);
        judge.pages[JUDGE_PAGES] = &judge.table;
    }
    judge.latin1 = &editor_charset_table(EditorCharset::Latin1);
    judge.windows1252 = &editor_charset_table(EditorCharset::Windows1252);
    const bool charset = judge.force.decoding == Decoding::Charset;
    for (int k = 0; k < JUDGE_PAGES; ++k)
        add(judge, Decoding::AsIs, k);
    for (int k = 0; charset && k < pages; ++k)
        add(judge, Decoding::Charset, k);
    // Only a listing can be read as its bytes.
    if (std::strcmp(judge.kind, "Listing") == 0)
        add(judge, Decoding::AsIs, -1);
    for (int k = 0; judge.latin1->open && k < pages; ++k)
        add(judge, Decoding::Latin1, k);
    for (int k = 0; judge.windows1252->open && k < pages; ++k)
        add(judge, Decoding::Windows1252, k);
    judge.open = judge.alternative_count;
}

// A text in characters (UTF-8), or the bytes themselves; `n` < 0 where
// the text cannot be read so. A code page makes each record byte one
// character, so only a text of as many characters as the record has bytes
// can read as it.
struct Decoded {
    const char* text = nullptr;
    long n = -1;
    long characters = -1;
};

// Room for a text read as Latin-1 or Windows-1252: a record shows at most
// LINE_BUFFER_SIZE - 1 bytes, so no longer text can read as one.
constexpr std::size_t DECODED_SIZE = 3 * LINE_BUFFER_SIZE;

// A character a byte: only a text of as many bytes as the record's is
// worth decoding.
Decoded decode_table(const ByteTable& table, const char* raw, std::size_t n, std::size_t shown_n, char* out)
{
    Decoded d;
    if (n != shown_n || n >= LINE_BUFFER_SIZE)
        return d;
    std::size_t length = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const ByteChar& c = table.of[static_cast<unsigned char>(raw[i])];
        if (c.length == 0)
            return d;
        for (unsigned char k = 0; k < c.length; ++k)
            out[length++] = c.utf8[k];
    }
    d.text = out;
    d.n = static_cast<long>(length);
    d.characters = static_cast<long>(n);
    return d;
}

// The texts a judge compares for one weighing: the record's bytes, and
// the text under each decoding.
struct Texts {
    const char* shown;
    std::size_t shown_n;
    Decoded as[4];   // by Decoding
};

// True if the text read under `r` is the record's text: with a code
// page, each of the record's bytes becomes its character in turn.
bool shows(const ReadingJudge& judge, const Reading& r, const Texts& t)
{
    const Decoded& d = t.as[static_cast<int>(r.decoding)];
    if (d.n < 0)
        return false;
    if (r.page < 0)
        return static_cast<std::size_t>(d.n) == t.shown_n && std::memcmp(d.text, t.shown, t.shown_n) == 0;
    const ByteTable& table = *judge.pages[r.page];
    if (!table.open || d.characters != static_cast<long>(t.shown_n))
        return false;
    std::size_t at = 0;
    const std::size_t n = static_cast<std::size_t>(d.n);
    for (std::size_t i = 0; i < t.shown_n; ++i) {
        const ByteChar& c = table.of[static_cast<unsigned char>(t.shown[i])];
        if (c.length == 0 || at + c.length > n || std::memcmp(d.text + at, c.utf8, c.length) != 0)
            return false;
        at += c.length;
    }
    return at == n;
}

// The best reading against the one in force: the one most texts show
// their records under, with no text for the reading in force; -1 if none.
int fitting(const ReadingJudge& judge)
{
    int best = -1;
    for (int i = 0; i < judge.alternative_count; ++i) {
        const Alternative& a = judge.alternatives[i];
        if (!a.for_force && a.against > 0 && (best < 0 || a.against > judge.alternatives[best].against))
            best = i;
    }
    return best;
}

bool is_resave(Decoding d)
{
    return d == Decoding::Latin1 || d == Decoding::Windows1252;
}

} // namespace

void judge_start(ReadingJudge& judge, CodePage& page, Charset* charset, const char* kind)
{
    // The tables and the alternatives are filled as they are built.
    judge.tables_built = false;
    judge.alternative_count = 0;
    judge.open = 0;
    judge.force = Reading();
    judge.charset = charset;
    judge.kind = kind;
    judge.page = &page;
    judge.force.decoding = charset && !charset->utf8 ? Decoding::Charset : Decoding::AsIs;
    if (code_page_is_table(page))
        judge.force.page = JUDGE_PAGES;
    for (int k = 0; k < JUDGE_PAGES; ++k)
        if (CODE_PAGE_CANDIDATES[k] == page.number)
            judge.force.page = k;
}

void judge_weigh(ReadingJudge& judge, const char* raw, std::size_t n, const char* shown, long line)
{
    if (judge_settled(judge))
        return;
    Texts t;
    t.shown = shown;
    t.shown_n = std::strlen(shown);
    t.as[static_cast<int>(Decoding::AsIs)] = Decoded{raw, static_cast<long>(n), utf8_characters(raw, n)};
    // A character set of its own may make characters beyond ASCII of
    // ASCII bytes.
    char converted[4 * LINE_BUFFER_SIZE];
    Decoded& in_charset = t.as[static_cast<int>(Decoding::Charset)];
    if (judge.force.decoding == Decoding::Charset) {
        const long got = charset_to_utf8(*judge.charset, raw, n, converted, sizeof converted);
        if (got >= 0)
            in_charset = Decoded{converted, got, utf8_characters(converted, static_cast<std::size_t>(got))};
    }
    const bool ascii = all_ascii(raw, n);
    if (ascii && (judge.force.decoding != Decoding::Charset ||
                  (in_charset.n >= 0 && all_ascii(in_charset.text, static_cast<std::size_t>(in_charset.n)))))
        return;
    if (!judge.tables_built)
        build_tables(judge);
    char latin1[DECODED_SIZE], windows1252[DECODED_SIZE];
    if (judge.latin1->open)
        t.as[static_cast<int>(Decoding::Latin1)] = decode_table(*judge.latin1, raw, n, t.shown_n, latin1);
    if (judge.windows1252->open)
        t.as[static_cast<int>(Decoding::Windows1252)] =
            decode_table(*judge.windows1252, raw, n, t.shown_n, windows1252);
    // A text shows its record under no reading where none of its decodings
    // is as long as the record: as many characters as it has bytes, or
    // for its bytes themselves as many bytes. Then it tells nothing.
    bool may_show = false;
    for (const Decoded& d : t.as)
        may_show = may_show || (d.n >= 0 && (d.characters == static_cast<long>(t.shown_n) ||
                                             d.n == static_cast<long>(t.shown_n)));
    if (!may_show)
        return;

    if (shows(judge, judge.force, t)) {
        for (int i = 0; i < judge.alternative_count; ++i) {
            Alternative& a = judge.alternatives[i];
            if (!a.for_force && !shows(judge, a.reading, t)) {
                a.for_force = true;
                --judge.open;
            }
        }
        return;
    }
    // The reading in force changes the record: each reading that leaves it
    // is shown to fit better.
    for (int i = 0; i < judge.alternative_count; ++i) {
        Alternative& a = judge.alternatives[i];
        if (a.for_force || !shows(judge, a.reading, t))
            continue;
        if (a.against < static_cast<long>(sizeof a.lines / sizeof a.lines[0]))
            a.lines[a.against] = line;
        ++a.against;
    }
}

bool judge_settled(const ReadingJudge& judge)
{
    return judge.tables_built && judge.open == 0;
}

bool judge_finds_resave(const ReadingJudge& judge)
{
    const int best = fitting(judge);
    return best >= 0 && is_resave(judge.alternatives[best].reading.decoding);
}

namespace {

// "lines #13 and #14 show their records": a few of the lines that show it.
void shown_lines(const Alternative& fit, bool po, char* lines, std::size_t size)
{
    const long shown = fit.against < 3 ? fit.against : 3;
    int used = std::snprintf(lines, size, "%s%s", po ? (shown == 1 ? "the entry in " : "the entries in ") : "",
                             shown == 1 ? "line" : "lines");
    for (long i = 0; i < shown; ++i)
        used += std::snprintf(lines + used, size - static_cast<std::size_t>(used), "%s #%ld",
                              i == 0 ? "" : i + 1 == shown ? " and" : ",", fit.lines[i]);
    std::snprintf(lines + used, size - static_cast<std::size_t>(used), "%s",
                  shown == 1 ? " shows its record" : " show their records");
}

// How the reading in force would read them: "under 850".
void force_words(const ReadingJudge& judge, char* force, std::size_t size)
{
    char name[sizeof judge.page->table_name + 16];
    code_page_description(*judge.page, name, sizeof name);
    if (judge.force.page < 0)
        std::snprintf(force, size, "%s", judge.force.decoding == Decoding::Charset ? "under its header's charset"
                                                                                 : "as raw bytes");
    else
        std::snprintf(force, size, "%s%s",
                      judge.force.decoding == Decoding::Charset ? "under its header's charset and " : "under ",
                      code_page_is_table(*judge.page) ? name : name + std::strlen("code page "));
}

// Where both re-saves fit as well, the file holds nothing that tells them
// apart: "Latin-1 or Windows-1252".
const char* resave_name(const ReadingJudge& judge, int best)
{
    const Alternative& fit = judge.alternatives[best];
    for (int i = 0; i < judge.alternative_count; ++i) {
        const Alternative& a = judge.alternatives[i];
        if (i != best && is_resave(a.reading.decoding) && a.reading.page == fit.reading.page && !a.for_force &&
            a.against == fit.against)
            return "Latin-1 or Windows-1252";
    }
    return fit.reading.decoding == Decoding::Latin1 ? "Latin-1" : "Windows-1252";
}

} // namespace

bool judge_stops(ReadingJudge& judge)
{
    const int best = fitting(judge);
    if (best < 0)
        return false;
    const Alternative& fit = judge.alternatives[best];
    const Reading& r = fit.reading;
    const bool po = std::strcmp(judge.kind, "Listing") != 0;
    const int fit_page = r.page >= 0 && r.page < JUDGE_PAGES ? CODE_PAGE_CANDIDATES[r.page] : 0;
    char lines[96];
    shown_lines(fit, po, lines, sizeof lines);
    char force[sizeof judge.page->table_name + 64];
    force_words(judge, force, sizeof force);

    // A PO file's header names its code page, and a --code-page that
    // contradicts it stops the run: the header is what to mend.
    // The table in force is given already: only a code page is to give.
    const bool other_page = r.page >= 0 && r.page < JUDGE_PAGES;
    char give[48] = "";
    if (other_page && !po)
        std::snprintf(give, sizeof give, "give --code-page=%d", fit_page);
    else if (other_page && r.page != judge.force.page)
        std::snprintf(give, sizeof give, "make its header say X-DOS-Code-Page: %d", fit_page);

    if (is_resave(r.decoding)) {
        console_print("%s was saved as %s (%s unchanged that way, and would change %s): save it as UTF-8 again%s%s\n",
                      judge.kind, resave_name(judge, best), lines, force, give[0] ? " and " : "", give);
        return true;
    }
    char name[48];
    char advice[96];
    if (r.page < 0) {
        std::snprintf(name, sizeof name, "raw bytes");
        std::snprintf(advice, sizeof advice, "give --code-page=bytes");
    } else if (po && r.decoding == Decoding::AsIs && judge.force.decoding == Decoding::Charset) {
        // The header names a character set the file was not written in.
        std::snprintf(name, sizeof name, "UTF-8 whatever its header says");
        std::snprintf(advice, sizeof advice, "make its header say charset=UTF-8%s%s", give[0] ? " and " : "",
                      give[0] ? give + std::strlen("make its header say ") : "");
    } else {
        std::snprintf(name, sizeof name, "code page %d", fit_page);
        std::snprintf(advice, sizeof advice, "%s", give);
    }
    console_print("%s reads as %s (%s unchanged that way, and would change %s): %s\n", judge.kind, name, lines, force,
                  advice);
    return true;
}
