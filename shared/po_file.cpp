#include "po_file.h"

#include <cstdio>
#include <cstring>

namespace {

enum Field { NONE, CONTEXT, ID, ID_PLURAL, STR, STR_N };

bool starts_with(const char* s, std::size_t n, const char* prefix)
{
    std::size_t k = std::strlen(prefix);
    return n >= k && std::memcmp(s, prefix, k) == 0;
}

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

PoEntry& current(PoReader& r)
{
    return r.entries[r.reading];
}

void begin(PoReader& r)
{
    PoEntry& e = current(r);
    e.line = r.line_number;
    e.obsolete = e.fuzzy = e.plural = e.has_context = e.broken = e.too_long = e.has_id = false;
    e.broken_line = 0;
    e.context_length = e.id_length = e.str_length = 0;
    e.context[0] = e.id[0] = e.str[0] = '\0';
    r.field = NONE;
    r.started = false;
}

// Ends the entry being read: it becomes the one po_entry gives.
void finish(PoReader& r)
{
    r.reading = 1 - r.reading;
    begin(r);
}

void break_entry(PoReader& r)
{
    PoEntry& e = current(r);
    if (!e.broken) {
        e.broken = true;
        e.broken_line = r.line_number;
    }
}

int octal(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

int hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the quoted string at s[0..n) with its escapes onto the end of
// `out` (of `length` bytes so far); only blanks may follow it. False if
// it is not one string.
bool read_string(const char* s, std::size_t n, char* out, std::size_t& length, bool& too_long)
{
    std::size_t i = 0;
    while (i < n && blank(s[i]))
        ++i;
    if (i == n || s[i] != '"')
        return false;
    ++i;
    for (;;) {
        if (i == n)
            return false; // unterminated
        char c = s[i++];
        if (c == '"')
            break;
        if (c == '\\') {
            if (i == n)
                return false;
            char e = s[i++];
            switch (e) {
            case 'n': c = '\n'; break;
            case 't': c = '\t'; break;
            case 'r': c = '\r'; break;
            case 'a': c = '\a'; break;
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'v': c = '\v'; break;
            case '\\': case '"': case '\'': case '?': c = e; break;
            case 'x': {
                int v = 0, digits = 0;
                while (i < n && hex(s[i]) >= 0 && digits < 2) {
                    v = v * 16 + hex(s[i++]);
                    ++digits;
                }
                if (digits == 0)
                    return false;
                c = static_cast<char>(v);
                break;
            }
            default: {
                if (octal(e) < 0)
                    return false; // an escape PO has not
                int v = octal(e), digits = 1;
                while (i < n && octal(s[i]) >= 0 && digits < 3) {
                    v = v * 8 + octal(s[i++]);
                    ++digits;
                }
                c = static_cast<char>(v & 0xFF);
                break;
            }
            }
        }
        if (length + 1 < PO_STRING_SIZE)
            out[length++] = c;
        else
            too_long = true;
    }
    out[length] = '\0';
    for (; i < n; ++i)
        if (!blank(s[i]))
            return false;
    return true;
}

// Appends the string at s[0..n) to the field being read.
void append(PoReader& r, const char* s, std::size_t n)
{
    PoEntry& e = current(r);
    bool ok = true;
    switch (r.field) {
    case CONTEXT:
        ok = read_string(s, n, e.context, e.context_length, e.too_long);
        break;
    case ID:
        ok = read_string(s, n, e.id, e.id_length, e.too_long);
        break;
    case STR:
        ok = read_string(s, n, e.str, e.str_length, e.too_long);
        break;
    case ID_PLURAL:
    case STR_N: {
        // Plural entries are refused whole; their strings are only checked.
        char ignored[PO_STRING_SIZE];
        std::size_t length = 0;
        bool long_ignored = false;
        ok = read_string(s, n, ignored, length, long_ignored);
        break;
    }
    default:
        ok = false;
        break;
    }
    // A string cut short by a fault still ends where it was cut.
    e.context[e.context_length] = e.id[e.id_length] = e.str[e.str_length] = '\0';
    if (!ok)
        break_entry(r);
}

bool is_keyword(const char* s, std::size_t n, const char* word)
{
    std::size_t k = std::strlen(word);
    return starts_with(s, n, word) && (n == k || blank(s[k]) || s[k] == '"');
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

bool po_read_line(PoReader& r, const char* line, std::size_t n)
{
    if (r.line_number == 0)
        begin(r);
    ++r.line_number;
    std::size_t i = 0;
    while (i < n && blank(line[i]))
        ++i;
    const char* s = line + i;
    n -= i;
    if (n == 0) {
        if (!r.started)
            return false;
        finish(r);
        return true;
    }
    bool obsolete = false;
    if (starts_with(s, n, "#~")) {
        obsolete = true;
        s += 2;
        n -= 2;
        while (n > 0 && blank(*s)) {
            ++s;
            --n;
        }
        if (n == 0 || *s == '|')
            s = "#", n = 1; // an obsolete previous string: a comment
    }
    // A comment or a keyword after the translation starts the next entry.
    const bool continued = n > 0 && s[0] == '"';
    const bool starts_next = !continued && r.started && r.field >= STR &&
                             !(starts_with(s, n, "msgstr[") && r.field == STR_N);
    bool ended = false;
    if (starts_next) {
        finish(r);
        ended = true;
        current(r).line = r.line_number;
    }
    PoEntry& e = current(r);
    if (!r.started)
        e.line = r.line_number;
    r.started = true;
    e.obsolete = e.obsolete || obsolete;
    if (s[0] == '#') {
        if (starts_with(s, n, "#,")) {
            // Flags, separated by commas and blanks.
            for (std::size_t j = 2; j + 5 <= n; ++j)
                if (std::memcmp(s + j, "fuzzy", 5) == 0 && (j + 5 == n || s[j + 5] == ',' || blank(s[j + 5])) &&
                    (s[j - 1] == ',' || blank(s[j - 1])))
                    e.fuzzy = true;
        }
        return ended;
    }
    if (continued) {
        append(r, s, n);
        return ended;
    }
    struct Keyword { const char* word; int field; } keywords[] = {
        {"msgctxt", CONTEXT}, {"msgid_plural", ID_PLURAL}, {"msgid", ID}, {"msgstr", STR}};
    for (const auto& k : keywords) {
        if (!is_keyword(s, n, k.word))
            continue;
        r.field = k.field;
        if (k.field == CONTEXT)
            e.has_context = true;
        if (k.field == ID) {
            e.has_id = true;
            e.line = r.line_number;
        }
        if (k.field == ID_PLURAL)
            e.plural = true;
        std::size_t skip = std::strlen(k.word);
        append(r, s + skip, n - skip);
        return ended;
    }
    if (starts_with(s, n, "msgstr[")) {
        std::size_t j = 7;
        while (j < n && s[j] >= '0' && s[j] <= '9')
            ++j;
        if (j == 7 || j >= n || s[j] != ']') {
            break_entry(r);
            return ended;
        }
        e.plural = true;
        r.field = STR_N;
        append(r, s + j + 1, n - j - 1);
        return ended;
    }
    break_entry(r);
    return ended;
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

bool po_header_field(const PoEntry& header, const char* name, char* out, std::size_t size)
{
    // Lines "Name: value\n"; names compare ignoring ASCII case.
    const std::size_t k = std::strlen(name);
    for (const char* line = header.str; *line;) {
        const char* end = std::strchr(line, '\n');
        std::size_t n = end ? static_cast<std::size_t>(end - line) : std::strlen(line);
        bool same = n > k && line[k] == ':';
        for (std::size_t i = 0; same && i < k; ++i) {
            char a = line[i], b = name[i];
            if (a >= 'A' && a <= 'Z')
                a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z')
                b = static_cast<char>(b - 'A' + 'a');
            same = a == b;
        }
        if (same) {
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
