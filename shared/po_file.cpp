#include "po_file.h"

#include "line_text.h"
#include "record_format.h"

#include <cstdio>
#include <cstring>

namespace {

enum Field { NONE, CONTEXT, ID, ID_PLURAL, STR, STR_N };

bool starts_with(const char* s, std::size_t n, const char* prefix)
{
    std::size_t k = std::strlen(prefix);
    return n >= k && std::memcmp(s, prefix, k) == 0;
}

// What gettext skips between tokens.
bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

PoEntry& current(PoReader& r)
{
    return r.entries[r.reading];
}

void begin(PoReader& r)
{
    PoEntry& e = current(r);
    e.line = e.first_line = e.context_line = e.str_line = r.line_number;
    e.obsolete = e.fuzzy = e.plural = e.has_context = e.broken = e.too_long = e.has_id = e.has_str = false;
    e.broken_line = 0;
    e.max_length = 0;
    e.fault = PoFault::None;
    e.context_length = e.id_length = e.str_length = 0;
    e.forms = 0;
    e.not_in_charset_line = 0;
    e.context[0] = e.id[0] = e.str[0] = '\0';
    e.reference = e.reference_other = 0;
    e.reference_line = 0;
    r.field = NONE;
    r.started = r.need_string = r.previous = false;
    r.obsolete_state = 0;
    r.previous_field = NONE;
    r.next_form = 0;
    r.matched_reference = r.matched_other = r.any_reference = r.any_other = 0;
    r.matched_line = r.any_line = 0;
}

void fault(PoReader& r, PoFault why)
{
    PoEntry& e = current(r);
    if (!e.broken) {
        e.broken = true;
        e.broken_line = r.line_number;
        e.fault = why;
    }
    // A fault before any entry has begun is still one the file's end gives.
    if (!r.started) {
        e.first_line = e.line = r.line_number;
        r.started = true;
    }
}

// Ends the entry being read: it becomes the one po_entry gives.
void finish(PoReader& r)
{
    PoEntry& e = current(r);
    if (r.need_string)
        fault(r, PoFault::NoString);
    else if (e.has_id && r.field != STR && r.field != STR_N)
        fault(r, PoFault::NoStr);
    else if (r.field == CONTEXT)
        fault(r, PoFault::NoStr);
    else if (r.previous_field != NONE && !e.has_id)
        fault(r, PoFault::PreviousOrder);
    e.obsolete = r.obsolete_state == 2;
    if (r.matched_reference) {
        e.reference = r.matched_reference;
        e.reference_other = r.matched_other;
        e.reference_line = r.matched_line;
    } else {
        e.reference = r.any_reference;
        e.reference_other = r.any_other;
        e.reference_line = r.any_line;
    }
    if (!e.has_id)
        e.line = e.first_line;
    r.reading = 1 - r.reading;
    begin(r);
}

int octal(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// The value of the escape whose letter is s[i - 1], as gettext reads it,
// with `i` past it; -1 for no escape PO has, above 0xFF for one too wide.
long escape_value(const char* s, std::size_t n, std::size_t& i)
{
    const char e = s[i - 1];
    switch (e) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'v': return '\v';
    case '\\': case '"': return e;
    case 'x': {
        // As many hex digits as follow: "\x41BC" is one escape.
        if (i == n || hex_digit(s[i]) < 0)
            return -1;
        long value = 0;
        while (i < n && hex_digit(s[i]) >= 0) {
            value = value * 16 + hex_digit(s[i++]);
            if (value > 0xFF)
                value = 0x100;
        }
        return value;
    }
    default: {
        if (octal(e) < 0)
            return -1;
        long value = octal(e);
        for (int digits = 1; i < n && octal(s[i]) >= 0 && digits < 3; ++digits)
            value = value * 8 + octal(s[i++]);
        return value;
    }
    }
}

// Reads the quoted string that starts at s[i] (a '"'), its escapes as
// gettext reads them, onto the end of `out` (of `length` bytes so far;
// nullptr: only read); returns where it ended, or n after a fault.
// Byte 0x04 is a fault, but escaped where `escaped_separator` allows it
// (a translation, which refuses it as an entry).
std::size_t read_string(PoReader& r, const char* s, std::size_t n, std::size_t i, char* out, std::size_t* length,
                        bool escaped_separator)
{
    // Bytes that start no character are a fault in an obsolete or previous
    // string; in an entry's own strings the entry reports them (not_in_charset_line).
    const bool strict = r.previous || r.line_obsolete;
    ++i;
    for (;;) {
        if (i == n) {
            fault(r, PoFault::Unterminated);
            return n;
        }
        const std::size_t from = i;
        char c = s[i++];
        if (c == '"')
            break;
        if (c == '\x04') {
            fault(r, PoFault::Separator);
            return n;
        }
        if (r.character && static_cast<unsigned char>(c) >= 0x80) {
            std::size_t k = r.character(r.character_context, s + from, n - from);
            if (k == 0 && strict) {
                fault(r, PoFault::NotInCharset);
                return n;
            }
            if (k == 0 && !current(r).not_in_charset_line)
                current(r).not_in_charset_line = r.line_number;
            i = from + (k ? k : 1);
            if (!out)
                continue;
            if (*length + (i - from) < PO_STRING_SIZE) {
                std::memcpy(out + *length, s + from, i - from);
                *length += i - from;
            } else {
                current(r).too_long = true;
            }
            continue;
        }
        if (c == '\\') {
            if (i == n) {
                fault(r, PoFault::Unterminated);
                return n;
            }
            ++i;
            const long value = escape_value(s, n, i);
            // gettext keeps the low byte of what does not fit: never what was meant.
            if (value < 0 || value > 0xFF) {
                fault(r, value < 0 ? PoFault::BadEscape : PoFault::WideEscape);
                return n;
            }
            if (value == 4 && !escaped_separator) {
                fault(r, PoFault::Separator);
                return n;
            }
            c = static_cast<char>(value);
        }
        if (!out)
            continue;
        if (*length + 1 < PO_STRING_SIZE)
            out[(*length)++] = c;
        else
            current(r).too_long = true;
    }
    return i;
}

// A string token: continues the field its keyword started.
std::size_t string_token(PoReader& r, const char* s, std::size_t n, std::size_t i)
{
    PoEntry& e = current(r);
    if (r.field == NONE && !r.previous) {
        fault(r, PoFault::StringWithoutKeyword);
        return n;
    }
    r.need_string = false;
    std::size_t end;
    if (r.previous)
        end = read_string(r, s, n, i, nullptr, nullptr, false);
    else if (r.field == CONTEXT)
        end = read_string(r, s, n, i, e.context, &e.context_length, false);
    else if (r.field == ID)
        end = read_string(r, s, n, i, e.id, &e.id_length, false);
    else if (r.field == STR)
        end = read_string(r, s, n, i, e.str, &e.str_length, !r.line_obsolete);
    else if (r.field == STR_N && e.forms == 1)
        end = read_string(r, s, n, i, e.str, &e.str_length, false); // whether it is translated
    else
        end = read_string(r, s, n, i, nullptr, nullptr, false); // plural entries are not applied
    // A string cut short by a fault still ends where it was cut.
    e.context[e.context_length] = e.id[e.id_length] = e.str[e.str_length] = '\0';
    return end;
}

// The tokens of an entry all are obsolete or all are not.
void mark_obsolete(PoReader& r, bool obsolete)
{
    const int state = obsolete ? 2 : 1;
    if (r.obsolete_state && r.obsolete_state != state)
        fault(r, PoFault::Inconsistent);
    else
        r.obsolete_state = state;
}

bool same_name(const char* a, std::size_t an, const char* b)
{
    // The last part of each path, in any case, a trailing dot (an empty
    // DOS extension) left off.
    auto last_part = [](const char* s, std::size_t& n) {
        std::size_t from = n;
        while (from > 0 && s[from - 1] != '/' && s[from - 1] != '\\')
            --from;
        s += from;
        n -= from;
        if (n > 0 && s[n - 1] == '.')
            --n;
        return s;
    };
    std::size_t bn = std::strlen(b);
    a = last_part(a, an);
    b = last_part(b, bn);
    if (an != bn || an == 0)
        return false;
    return same_ignoring_case(a, b, an);
}

void note_reference(int& first, int& other, long& line, int number, long line_number)
{
    if (!first) {
        first = number;
        line = line_number;
    } else if (number != first && !other) {
        other = number;
    }
}

// A "#:" line: references "NAME:N" separated by blanks; a name with
// blanks stands between U+2068 and U+2069, as gettext writes it.
void read_references(PoReader& r, const char* s, std::size_t n)
{
    static const char OPEN[] = "\xE2\x81\xA8", CLOSE[] = "\xE2\x81\xA9";
    std::size_t i = 2;
    while (i < n) {
        while (i < n && blank(s[i]))
            ++i;
        if (i == n)
            break;
        std::size_t from = i;
        const char* name = s + i;
        std::size_t name_n = 0;
        bool isolated = starts_with(s + i, n - i, OPEN);
        if (isolated) {
            i += 3;
            name = s + i;
            while (i < n && !starts_with(s + i, n - i, CLOSE))
                ++i;
            name_n = static_cast<std::size_t>(s + i - name);
            i = i < n ? i + 3 : n;
        }
        while (i < n && !blank(s[i]))
            ++i;
        const int number = po_record_number(s + from, i - from);
        if (!number)
            continue;
        if (!isolated) {
            // The name is all before the last colon.
            name_n = i - from;
            while (name_n > 0 && name[name_n - 1] != ':')
                --name_n;
            if (name_n > 0)
                --name_n;
        }
        if (r.record_file && same_name(name, name_n, r.record_file))
            note_reference(r.matched_reference, r.matched_other, r.matched_line, number, r.line_number);
        note_reference(r.any_reference, r.any_other, r.any_line, number, r.line_number);
    }
}

// An extracted comment "#. max-length: N", the limit a template gave the
// entry's text; any other is only a comment, and so is a limit out of 1
// to 249.
void read_max_length(PoEntry& e, const char* s, std::size_t n)
{
    std::size_t i = 2;
    while (i < n && blank(s[i]))
        ++i;
    constexpr char KEY[] = "max-length:";
    if (!starts_with(s + i, n - i, KEY))
        return;
    i += sizeof KEY - 1;
    while (i < n && blank(s[i]))
        ++i;
    int value = 0;
    std::size_t digits = 0;
    for (; i < n && s[i] >= '0' && s[i] <= '9' && digits < 4; ++i, ++digits)
        value = value * 10 + (s[i] - '0');
    while (i < n && blank(s[i]))
        ++i;
    if (digits && i == n && value >= 1 && value <= 249)
        e.max_length = value;
}

// A comment, to the end of the line.
void comment(PoReader& r, const char* s, std::size_t n)
{
    PoEntry& e = current(r);
    if (starts_with(s, n, "#,")) {
        // Flags, separated by commas and blanks.
        for (std::size_t j = 2; j + 5 <= n; ++j)
            if (std::memcmp(s + j, "fuzzy", 5) == 0 && (j + 5 == n || s[j + 5] == ',' || blank(s[j + 5])) &&
                (s[j - 1] == ',' || blank(s[j - 1])))
                e.fuzzy = true;
    } else if (starts_with(s, n, "#:")) {
        read_references(r, s, n);
    } else if (starts_with(s, n, "#.")) {
        read_max_length(e, s, n);
    }
}

// True if the token at s[i] is keyword `word`, which then ends at *end.
bool keyword_at(const char* s, std::size_t n, std::size_t i, const char* word, std::size_t* end)
{
    std::size_t k = std::strlen(word);
    if (!starts_with(s + i, n - i, word))
        return false;
    std::size_t j = i + k;
    if (j < n && ((s[j] >= 'a' && s[j] <= 'z') || (s[j] >= 'A' && s[j] <= 'Z') || (s[j] >= '0' && s[j] <= '9') ||
                  s[j] == '_' || s[j] == '$'))
        return false;
    *end = j;
    return true;
}

// Everything before an entry's first keyword is its comments; after its
// translation, a comment or a new msgctxt or msgid starts the next entry.
// Returns false where the line ended one entry already.
bool start_or_continue(PoReader& r, bool& ended, bool starts_entry)
{
    if (!starts_entry || !r.started || (r.field != STR && r.field != STR_N) || r.need_string)
        return true;
    if (ended) {
        fault(r, PoFault::TwoEntries);
        return false;
    }
    finish(r);
    ended = true;
    return true;
}

void touch(PoReader& r)
{
    if (!r.started) {
        current(r).first_line = current(r).line = r.line_number;
        r.started = true;
    }
}

} // namespace

std::size_t po_quote(const char* text, std::size_t n, char* out, std::size_t size)
{
    std::size_t k = 0;
    auto put = [&](char c) {
        if (k + 1 < size)
            out[k] = c;
        ++k;
    };
    put('"');
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\\': put('\\'); put('\\'); break;
        case '"': put('\\'); put('"'); break;
        case '\n': put('\\'); put('n'); break;
        case '\t': put('\\'); put('t'); break;
        case '\r': put('\\'); put('r'); break;
        default:
            if (c < 0x20 || c == 0x7F) {
                put('\\');
                put(static_cast<char>('0' + (c >> 6)));
                put(static_cast<char>('0' + ((c >> 3) & 7)));
                put(static_cast<char>('0' + (c & 7)));
            } else {
                put(static_cast<char>(c));
            }
        }
    }
    put('"');
    if (k + 1 > size)
        return 0;
    out[k] = '\0';
    return k;
}

// A "#|" (or "#~|") previous string starts: never inside an entry's
// fields. False after a fault or where the line is done.
bool previous_marker(PoReader& r, bool& ended, bool obsolete)
{
    if (!start_or_continue(r, ended, true))
        return false;
    touch(r);
    if (r.field != NONE) {
        fault(r, PoFault::CommentInside);
        return false;
    }
    mark_obsolete(r, obsolete);
    return true;
}

// Reads the keyword at s[i] (msgctxt, msgid, msgid_plural, msgstr or
// msgstr[N], N in `index`) and moves `i` past it: its field, or NONE
// after a fault.
int read_keyword(PoReader& r, const char* s, std::size_t n, std::size_t& i, long& index)
{
    std::size_t end = 0;
    int field = NONE;
    if (keyword_at(s, n, i, "msgctxt", &end))
        field = CONTEXT;
    else if (keyword_at(s, n, i, "msgid_plural", &end))
        field = ID_PLURAL;
    else if (keyword_at(s, n, i, "msgid", &end))
        field = ID;
    else if (keyword_at(s, n, i, "msgstr", &end))
        field = STR;
    else if (keyword_at(s, n, i, "domain", &end)) {
        fault(r, PoFault::Domain);
        return NONE;
    } else {
        fault(r, PoFault::NoKeyword);
        return NONE;
    }
    i = end;
    if (field == STR) {
        // "msgstr[N]", blanks allowed around the index.
        std::size_t j = i;
        while (j < n && blank(s[j]))
            ++j;
        if (j < n && s[j] == '[') {
            ++j;
            while (j < n && blank(s[j]))
                ++j;
            std::size_t digits = j;
            index = 0;
            while (j < n && s[j] >= '0' && s[j] <= '9') {
                if (index < 1000)
                    index = index * 10 + (s[j] - '0');
                ++j;
            }
            const bool has_index = j > digits;
            while (j < n && blank(s[j]))
                ++j;
            if (!has_index || j == n || s[j] != ']') {
                fault(r, PoFault::NoKeyword);
                return NONE;
            }
            i = j + 1;
            field = STR_N;
        }
    }
    return field;
}

// Takes keyword `field` (msgstr[`index`]) into entry `e`, where it may
// follow the one before (r.field); false after a fault.
bool take_keyword(PoReader& r, PoEntry& e, int field, long index)
{
    switch (field) {
    case CONTEXT:
        if (r.field != NONE) {
            fault(r, PoFault::ContextTwice);
            return false;
        }
        e.has_context = true;
        e.context_line = r.line_number;
        break;
    case ID:
        if (r.field != NONE && r.field != CONTEXT) {
            fault(r, PoFault::IdTwice);
            return false;
        }
        e.has_id = true;
        e.line = r.line_number;
        break;
    case ID_PLURAL:
        if (r.field != ID) {
            fault(r, r.field == NONE || r.field == CONTEXT ? PoFault::StrWithoutId : PoFault::PluralMismatch);
            return false;
        }
        e.plural = true;
        break;
    case STR:
        if (r.field == STR || r.field == STR_N) {
            fault(r, PoFault::StrTwice);
            return false;
        }
        if (r.field != ID) {
            fault(r, r.field == ID_PLURAL ? PoFault::PluralMismatch : PoFault::StrWithoutId);
            return false;
        }
        e.has_str = true;
        e.str_line = r.line_number;
        break;
    case STR_N:
        if (r.field != ID_PLURAL && r.field != STR_N) {
            fault(r, r.field == ID ? PoFault::PluralMismatch : PoFault::StrWithoutId);
            return false;
        }
        if (index != r.next_form) {
            fault(r, PoFault::PluralIndex);
            return false;
        }
        e.forms = ++r.next_form;
        e.has_str = true;
        if (r.field == ID_PLURAL)
            e.str_line = r.line_number;
        break;
    }
    return true;
}

namespace {

// What one line has shown so far.
struct LineState {
    bool ended = false;          // an entry ended on it
    bool obsolete = false;       // "#~": the rest of the line belongs to an obsolete entry
    bool previous_line = false;  // "#|" or "#~|": a previous string, read and dropped
};

// A '#' at s[i]: an obsolete or previous marker, read past, or a comment,
// which ends the line. False where nothing more is read on the line.
bool hash_token(PoReader& r, LineState& l, const char* s, std::size_t n, std::size_t& i)
{
    if (i + 1 < n && s[i + 1] == '~') {
        l.obsolete = r.line_obsolete = true;
        i += 2;
        if (i < n && s[i] == '|') {
            l.previous_line = true;
            ++i;
            return previous_marker(r, l.ended, true);
        }
        return true;
    }
    if (i + 1 < n && s[i + 1] == '|') {
        l.previous_line = true;
        i += 2;
        return previous_marker(r, l.ended, l.obsolete);
    }
    if (!start_or_continue(r, l.ended, true))
        return false;
    touch(r);
    if (r.need_string)
        fault(r, PoFault::NoString);
    else if (r.field != NONE)
        fault(r, PoFault::CommentInside);
    else
        comment(r, s + i, n - i);
    return false;
}

// Previous keywords come as msgctxt, msgid, msgid_plural, each at most
// once, msgid always: true if `field` may follow `last`.
bool previous_follows(int last, int field)
{
    switch (field) {
    case CONTEXT: return last == NONE;
    case ID: return last == NONE || last == CONTEXT;
    case ID_PLURAL: return last == ID;
    default: return false;
    }
}

// A keyword at s[i], read past. False where nothing more is read on the line.
bool keyword_token(PoReader& r, LineState& l, const char* s, std::size_t n, std::size_t& i)
{
    long index = 0;
    const int field = read_keyword(r, s, n, i, index);
    if (field == NONE)
        return false;
    if (l.previous_line) {
        // Previous strings come before the entry's own keywords.
        if (field == STR || field == STR_N) {
            fault(r, PoFault::NoKeyword);
            return false;
        }
        if (!previous_follows(r.previous_field, field)) {
            fault(r, PoFault::PreviousOrder);
            return false;
        }
        r.previous_field = field;
        r.previous = true;
        r.need_string = true;
        return true;
    }
    const bool starts_entry = field == CONTEXT || field == ID;
    if (!start_or_continue(r, l.ended, starts_entry))
        return false;
    touch(r);
    mark_obsolete(r, l.obsolete);
    if (r.need_string) {
        fault(r, PoFault::NoString);
        return false;
    }
    r.previous = false;
    if (!take_keyword(r, current(r), field, index))
        return false;
    if (starts_entry && r.previous_field == CONTEXT) {
        fault(r, PoFault::PreviousOrder);
        return false;
    }
    r.field = field;
    r.need_string = true;
    return true;
}

} // namespace

bool po_read_line(PoReader& r, const char* s, std::size_t n)
{
    if (r.line_number == 0)
        begin(r);
    ++r.line_number;
    // gettext refuses the whole file: past a fault nothing more is read.
    if (current(r).broken)
        return false;
    LineState l;
    r.line_obsolete = false;
    std::size_t i = 0;
    while (i < n) {
        const char c = s[i];
        if (blank(c)) {
            ++i;
        } else if (c == '#') {
            if (!hash_token(r, l, s, n, i))
                return l.ended;
        } else if (c == '"') {
            touch(r);
            if (!l.previous_line)
                mark_obsolete(r, l.obsolete);
            if (l.previous_line != r.previous && r.field == NONE) {
                fault(r, PoFault::StringWithoutKeyword);
                return l.ended;
            }
            i = string_token(r, s, n, i);
        } else if (c == '\x1A' || c == '\0') {
            fault(r, c == '\0' ? PoFault::Nul : PoFault::CtrlZ);
            return l.ended;
        } else if (!keyword_token(r, l, s, n, i)) {
            return l.ended;
        }
    }
    // A previous string's keyword and its string stay on their line.
    if (r.previous && r.need_string)
        fault(r, PoFault::NoString);
    r.previous = r.previous && !r.need_string && l.previous_line;
    return l.ended;
}

bool po_read_end(PoReader& r)
{
    if (!r.started)
        return false;
    finish(r);
    return true;
}

const PoEntry& po_entry(const PoReader& r)
{
    return r.entries[1 - r.reading];
}

const char* po_fault_text(PoFault fault)
{
    switch (fault) {
    case PoFault::None: return "no fault";
    case PoFault::NoKeyword: return "text that is no keyword, string or comment";
    case PoFault::CtrlZ: return "a Ctrl-Z outside a string";
    case PoFault::Nul: return "a NUL outside a string";
    case PoFault::Unterminated: return "a string that does not end on its line";
    case PoFault::BadEscape: return "an escape PO has not";
    case PoFault::WideEscape: return "an escape whose value does not fit a byte (gettext reads \\x41BC as one escape)";
    case PoFault::ContextTwice: return "msgctxt given twice, or after msgid";
    case PoFault::IdTwice: return "msgid given twice";
    case PoFault::StrTwice: return "msgstr given twice";
    case PoFault::StrWithoutId: return "msgstr or msgid_plural without msgid";
    case PoFault::PluralMismatch: return "msgstr[N] without msgid_plural, or msgstr after it";
    case PoFault::NoString: return "a keyword without its string";
    case PoFault::StringWithoutKeyword: return "a string without a keyword";
    case PoFault::CommentInside: return "a comment between the keywords of an entry";
    case PoFault::Inconsistent: return "#~ on some lines of an entry and not on others";
    case PoFault::NoStr: return "an entry without msgstr";
    case PoFault::TwoEntries: return "two entries ending on one line";
    case PoFault::Domain: return "a domain line";
    case PoFault::Separator: return "byte 0x04, which gettext keeps for msgctxt, in a string";
    case PoFault::PreviousOrder: return "#| lines out of order (msgctxt, msgid, msgid_plural, each once)";
    case PoFault::PluralIndex: return "msgstr[N] out of order (0, 1, 2 and so on)";
    case PoFault::NotInCharset: return "bytes not in the PO file's charset, in an obsolete entry or a #| line";
    }
    return "";
}

int po_record_number(const char* s, std::size_t n)
{
    // "NAME:N": the number after the last colon.
    std::size_t from = n;
    while (from > 0 && s[from - 1] != ':')
        --from;
    if (from == 1)
        return 0; // ":N" names no file
    if (from == n)
        return 0;
    int number = 0;
    if (read_record_number(s + from, n - from, number) != n - from || number > MAX_RECORD_NUMBER)
        return 0;
    return number;
}

bool po_header_field(const PoEntry& header, const char* name, char* out, std::size_t size)
{
    // Lines "Name: value\n"; names compare ignoring ASCII case.
    const std::size_t k = std::strlen(name);
    for (const char* line = header.str; *line;) {
        const char* end = std::strchr(line, '\n');
        std::size_t n = end ? static_cast<std::size_t>(end - line) : std::strlen(line);
        if (n > k && line[k] == ':' && same_ignoring_case(line, name, k)) {
            std::size_t from = k + 1;
            while (from < n && blank(line[from]))
                ++from;
            std::size_t length = n - from;
            while (length > 0 && blank(line[from + length - 1]))
                --length;
            if (length + 1 > size)
                return false;
            std::memcpy(out, line + from, length);
            out[length] = '\0';
            return true;
        }
        line += n + (end ? 1 : 0);
    }
    return false;
}
