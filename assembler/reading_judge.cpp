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

// Texts that show their records, beside each that moves every byte, past
// which the reading in force is taken as explained.
constexpr long SHOWN_PER_MOVING = 16;

void add(ReadingJudge& judge, Decoding decoding, int page, EditorCharset saved = EditorCharset::Latin1)
{
    if (page >= 0 && !judge.pages[page]->open)
        return;
    if (decoding == judge.force.decoding && page == judge.force.page)
        return;
    Alternative& a = judge.alternatives[judge.alternative_count++];
    a = Alternative();
    a.reading.decoding = decoding;
    a.reading.saved = saved;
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
    for (int k = 0; k < EDITOR_CHARSETS; ++k)
        judge.saves[k] = &editor_charset_table(static_cast<EditorCharset>(k));
    const bool charset = judge.force.decoding == Decoding::Charset;
    for (int k = 0; k < JUDGE_PAGES; ++k)
        add(judge, Decoding::AsIs, k);
    for (int k = 0; charset && k < pages; ++k)
        add(judge, Decoding::Charset, k);
    // Only a listing can be read as its bytes.
    if (std::strcmp(judge.kind, "Listing") == 0)
        add(judge, Decoding::AsIs, -1);
    for (int s = 0; s < EDITOR_CHARSETS; ++s)
        for (int k = 0; judge.saves[s]->open && k < pages; ++k)
            add(judge, Decoding::Saved, k, static_cast<EditorCharset>(s));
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

// Room for a text read as an editor's save: a record shows at most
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
    Decoded as[2 + EDITOR_CHARSETS];   // as it is, in its charset, then as each editor's save
};

// Where a reading's text is in Texts::as.
int decoded_at(const Reading& r)
{
    return r.decoding == Decoding::Saved ? 2 + static_cast<int>(r.saved) : static_cast<int>(r.decoding);
}

// True if the text read under `r` is the record's text: with a code
// page, each of the record's bytes becomes its character in turn.
bool shows(const ReadingJudge& judge, const Reading& r, const Texts& t)
{
    const Decoded& d = t.as[decoded_at(r)];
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
    return d == Decoding::Saved;
}

// Bit b of a set of bytes.
bool has_byte(const unsigned char* set, unsigned char b)
{
    return (set[b / 8] >> (b % 8)) & 1;
}

// Reads a text that changes its record under the reading in force in its
// record's places, a character for each record byte. A text whose ASCII
// is not its record's, place for place, or that holds ASCII where its
// record does not, was edited and tells nothing. Otherwise each byte
// beyond ASCII is kept (the reading in force reads it so) or moved, and
// the text is one that moves every byte where it moves two or more
// different bytes and keeps none.
void weigh_moves(ReadingJudge& judge, const Texts& t, long line)
{
    const Decoded& d = t.as[decoded_at(judge.force)];
    if (judge.force.page < 0 || d.n < 0 || d.characters != static_cast<long>(t.shown_n))
        return;
    const ByteTable& force = *judge.pages[judge.force.page];
    const unsigned char* text = reinterpret_cast<const unsigned char*>(d.text);
    const std::size_t n = static_cast<std::size_t>(d.n);
    unsigned char moved[32] = {};
    int moved_bytes = 0;
    bool kept = false;
    for (std::size_t i = 0, at = 0; i < t.shown_n; ++i) {
        const unsigned char b = static_cast<unsigned char>(t.shown[i]);
        const std::size_t k = utf8_sequence_length(text + at, n - at);
        if (k == 0 || (b < 0x80 && (k != 1 || text[at] != b)) || (b >= 0x80 && k == 1))
            return;
        if (b >= 0x80) {
            const ByteChar& c = force.of[b];
            if (c.length == k && std::memcmp(c.utf8, text + at, k) == 0) {
                kept = true;
            } else if (!has_byte(moved, b)) {
                moved[b / 8] |= static_cast<unsigned char>(1 << (b % 8));
                ++moved_bytes;
            }
        }
        at += k;
    }
    for (std::size_t i = 0, at = 0; i < t.shown_n; ++i) {
        const unsigned char b = static_cast<unsigned char>(t.shown[i]);
        const std::size_t k = utf8_sequence_length(text + at, n - at);
        ByteSeen& seen = judge.bytes[b];
        if (b >= 0x80 && seen.move != ByteMove::Conflict) {
            const ByteChar& c = force.of[b];
            const ByteMove now =
                c.length == k && std::memcmp(c.utf8, text + at, k) == 0 ? ByteMove::Kept : ByteMove::Moved;
            const bool same = seen.move == now && (now == ByteMove::Kept || (seen.as.length == k &&
                                                   std::memcmp(seen.as.utf8, text + at, k) == 0));
            if (seen.move == ByteMove::Unseen) {
                seen.move = now;
                seen.as.length = static_cast<unsigned char>(k);
                std::memcpy(seen.as.utf8, text + at, k);
            } else if (!same) {
                seen.move = ByteMove::Conflict;
            }
        }
        at += k;
    }
    if (moved_bytes < 2 || kept)
        return;
    if (judge.moving < static_cast<long>(sizeof judge.moving_lines / sizeof judge.moving_lines[0]))
        judge.moving_lines[judge.moving] = line;
    ++judge.moving;
}

// Notes each byte beyond ASCII of a text that shows its record under the
// reading in force as kept: read two ways where another text moved it.
void note_kept(ReadingJudge& judge, const Texts& t)
{
    if (judge.force.page < 0)
        return;
    for (std::size_t i = 0; i < t.shown_n; ++i) {
        ByteSeen& seen = judge.bytes[static_cast<unsigned char>(t.shown[i])];
        if (static_cast<unsigned char>(t.shown[i]) < 0x80 || seen.move == ByteMove::Kept)
            continue;
        seen.move = seen.move == ByteMove::Unseen ? ByteMove::Kept : ByteMove::Conflict;
    }
}

// True if two bytes read as one character: `b`, moved to its character,
// and another moved to the same, or kept as the reading in force reads it.
bool shared_character(const ReadingJudge& judge, int b)
{
    const ByteChar& c = judge.bytes[b].as;
    const ByteTable& force = *judge.pages[judge.force.page];
    for (int other = 0x80; other < 0x100; ++other) {
        const ByteSeen& seen = judge.bytes[other];
        const ByteChar* as = seen.move == ByteMove::Moved ? &seen.as
                             : seen.move == ByteMove::Kept ? &force.of[other] : nullptr;
        if (other != b && as && as->length == c.length && std::memcmp(as->utf8, c.utf8, c.length) == 0)
            return true;
    }
    return false;
}

// True if the texts make the case against the reading in force without
// another reading: three or more move every byte beyond ASCII, the texts
// that show their records are few beside them, and more bytes move the
// same way each time (to a character no other byte reads as, and never
// kept by another text) than not. A table that shares some characters
// with the page in force shows the records of texts that hold only those,
// but never moves such a byte. A proofread's fixed accents move one byte a
// text or keep others, or are kept where the proofreader left them; an
// editor's fixes of a few accents in a listing read wrong move some bytes
// two ways.
bool unexplained(const ReadingJudge& judge)
{
    if (judge.force.page < 0 || judge.moving < 3 || judge.shown > SHOWN_PER_MOVING * judge.moving)
        return false;
    int consistent = 0, conflicting = 0;
    for (int b = 0x80; b < 0x100; ++b) {
        const ByteMove move = judge.bytes[b].move;
        if (move == ByteMove::Conflict || (move == ByteMove::Moved && shared_character(judge, b)))
            ++conflicting;
        else if (move == ByteMove::Moved)
            ++consistent;
    }
    return consistent >= 3 && consistent > conflicting;
}

} // namespace

void judge_start(ReadingJudge& judge, CodePage& page, Charset* charset, const char* kind)
{
    // The tables and the alternatives are filled as they are built.
    judge.tables_built = false;
    judge.alternative_count = 0;
    judge.open = 0;
    judge.shown = 0;
    judge.moving = 0;
    for (ByteSeen& seen : judge.bytes)
        seen = ByteSeen();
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
    char saved[EDITOR_CHARSETS][DECODED_SIZE];
    for (int k = 0; k < EDITOR_CHARSETS; ++k)
        if (judge.saves[k]->open)
            t.as[2 + k] = decode_table(*judge.saves[k], raw, n, t.shown_n, saved[k]);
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
        ++judge.shown;
        note_kept(judge, t);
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
    weigh_moves(judge, t, line);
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
    return judge.tables_built && judge.open == 0 && judge.shown > SHOWN_PER_MOVING * (judge.moving + 1);
}

bool judge_finds_resave(const ReadingJudge& judge)
{
    const int best = fitting(judge);
    return best >= 0 && is_resave(judge.alternatives[best].reading.decoding);
}

namespace {

// "lines #13 and #14 show their records": a few of the `count` lines
// `numbers` begins, then `one` or `more` as there are one or more.
void some_lines(const long* numbers, long count, bool po, const char* one, const char* more, char* lines,
                std::size_t size)
{
    const long shown = count < 3 ? count : 3;
    int used = std::snprintf(lines, size, "%s%s", po ? (shown == 1 ? "the entry in " : "the entries in ") : "",
                             shown == 1 ? "line" : "lines");
    for (long i = 0; i < shown; ++i)
        used += std::snprintf(lines + used, size - static_cast<std::size_t>(used), "%s #%ld",
                              i == 0 ? "" : i + 1 == shown ? " and" : ",", numbers[i]);
    std::snprintf(lines + used, size - static_cast<std::size_t>(used), "%s", shown == 1 ? one : more);
}

void shown_lines(const Alternative& fit, bool po, char* lines, std::size_t size)
{
    some_lines(fit.lines, fit.against, po, " shows its record", " show their records", lines, size);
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

bool western(EditorCharset saved)
{
    return saved == EditorCharset::Latin1 || saved == EditorCharset::Windows1252;
}

// The saves that fit as well as the best, through its page, where the
// file holds nothing that tells them apart: "Windows-1250 or
// Windows-1257". Western Europe's, the editors' own default, come first
// and are named alone where one of them fits: "Latin-1 or Windows-1252".
void resave_names(const ReadingJudge& judge, int best, char* names, std::size_t size)
{
    const Alternative& fit = judge.alternatives[best];
    const char* tied[EDITOR_CHARSETS];
    int count = 0;
    for (int i = 0; i < judge.alternative_count; ++i) {
        const Alternative& a = judge.alternatives[i];
        if (is_resave(a.reading.decoding) && a.reading.page == fit.reading.page && !a.for_force &&
            a.against == fit.against && western(a.reading.saved) == western(fit.reading.saved))
            tied[count++] = editor_charset_name(a.reading.saved);
    }
    int used = 0;
    for (int i = 0; i < count; ++i)
        used += std::snprintf(names + used, size - static_cast<std::size_t>(used), "%s%s",
                              i == 0 ? "" : i + 1 == count ? " or " : ", ", tied[i]);
}

// Stops, saying so, where the texts make the case against the reading in
// force that no other reading explains.
bool stops_unexplained(const ReadingJudge& judge, bool po)
{
    if (!unexplained(judge))
        return false;
    char lines[160];
    some_lines(judge.moving_lines, judge.moving, po, " keeps its record's ASCII and changes every byte beyond it",
               " keep their records' ASCII and change every byte beyond it", lines, sizeof lines);
    char name[sizeof judge.page->table_name + 16];
    code_page_description(*judge.page, name, sizeof name);
    console_print("%s was written with another code page or a character table, not %s (%s, each byte the same "
                  "way): %s\n",
                  judge.kind, name, lines,
                  po ? "make its header's X-DOS-Code-Page or X-Character-Table the one it was written with"
                     : "give the --code-page or --table=FILE it was written with");
    return true;
}

} // namespace

bool judge_stops(ReadingJudge& judge)
{
    const int best = fitting(judge);
    const bool po = std::strcmp(judge.kind, "Listing") != 0;
    if (best < 0)
        return stops_unexplained(judge, po);
    const Alternative& fit = judge.alternatives[best];
    const Reading& r = fit.reading;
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
        // An editor opens a file as its own default, Western Europe's: any
        // other save it is told.
        char names[EDITOR_CHARSETS * 16];
        resave_names(judge, best, names, sizeof names);
        console_print("%s was saved as %s (%s unchanged that way, and would change %s): %s%s%ssave it as UTF-8 "
                      "again%s%s\n",
                      judge.kind, names, lines, force, western(r.saved) ? "" : "open it as ",
                      western(r.saved) ? "" : names, western(r.saved) ? "" : " and ", give[0] ? " and " : "", give);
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
