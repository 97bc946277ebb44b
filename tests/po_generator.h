// Random PO files for records whose texts are known: entries with and
// without msgctxt, comments, flags, previous strings, obsolete and plural
// entries, strings wrapped at any point, every escape PO has, characters
// of UTF-8, of single-byte and of multi-byte charsets (those whose second
// bytes may be a backslash among them); and, in some files, one fault
// msgfmt refuses. The same seed gives the same file on every host. What
// each entry holds once its escapes are read comes with it, for the
// reader's fuzz target; the differential test asks msgfmt instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace po_generator {

// A charset, characters of it in its own bytes, and how its characters
// beyond ASCII are told apart: a lead byte from 0x81 takes one more byte
// (in GB18030, three more after a digit), or each byte is one, or UTF-8.
enum class Width { Single, Double, Gb18030, Utf8 };

struct Charset {
    const char* name;
    Width width;
    std::vector<std::string> characters;
};

inline const std::vector<Charset>& charsets()
{
    static const std::vector<Charset> all = {
        {"UTF-8", Width::Utf8, {"\xC3\xA9", "\xC3\xBC", "\xC2\xA3", "\xE2\x82\xAC", "\xE2\x80\x9E", "\xE3\x82\xBD"}},
        {"ISO-8859-1", Width::Single, {"\xE9", "\xFC", "\xA3", "\xF1"}},
        {"ISO-8859-2", Width::Single, {"\xE9", "\xFC", "\xB9", "\xE8"}},
        {"CP1252", Width::Single, {"\xE9", "\xFC", "\x80", "\x84"}},
        // 0xA5 0x5C, 0x81 0x5C and 0x83 0x5C: a backslash as the second byte.
        {"BIG5", Width::Double, {"\xA5\x5C", "\xA4\xA4", "\xA1\x40"}},
        {"GBK", Width::Double, {"\x81\x5C", "\xD6\xD0", "\xA8\xA6"}},
        {"GB18030", Width::Gb18030, {"\x81\x5C", "\xD6\xD0", "\x81\x30\x81\x30", "\xA8\xA6"}},
        {"CP932", Width::Double, {"\x83\x5C", "\x82\xA0", "\x81\x5C"}},
        {"EUC-JP", Width::Double, {"\xA4\xA2", "\xB0\xA1"}},
    };
    return all;
}

// The length of the character at `s` (`n` bytes, the first beyond ASCII)
// as `charset` reads it; 0 where none starts there.
inline std::size_t character_length(const Charset& charset, const char* s, std::size_t n)
{
    const unsigned char c = static_cast<unsigned char>(s[0]);
    switch (charset.width) {
    case Width::Single:
        return 1;
    case Width::Double:
        return n >= 2 && c >= 0x81 ? 2 : 0;
    case Width::Gb18030:
        if (n >= 4 && s[1] >= '0' && s[1] <= '9')
            return 4;
        return n >= 2 && c >= 0x81 ? 2 : 0;
    case Width::Utf8: {
        const std::size_t k = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (k == 0 || n < k)
            return 0;
        for (std::size_t i = 1; i < k; ++i)
            if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
                return 0;
        return k;
    }
    }
    return 0;
}

// What the file breaks, if anything: up to Unterminated the reader finds
// it, the others the file as a whole.
enum class Fault {
    None,
    RawSeparator,         // byte 0x04 in a string
    EscapedSeparator,     // \004 in a msgid or msgctxt
    PreviousContextAlone, // "#| msgctxt" without "#| msgid"
    PreviousContextAfter, // "#| msgctxt" after "#| msgid"
    PreviousPluralAlone,  // "#| msgid_plural" without "#| msgid"
    NotInCharset,         // a byte no character of UTF-8 in an obsolete or previous string
    BadEscape,            // \q
    StrTwice,             // msgstr again
    CommentInside,        // a comment between msgid and msgstr
    Unterminated,         // a string that does not end on its line
    ObsoleteDuplicate,    // an obsolete entry of a live one's msgctxt and msgid
    PluralWithoutHeader,  // a translated plural entry, and no Plural-Forms
    SplitCharacter,       // a character of UTF-8 in a translation, its first byte raw, the next escaped
};

constexpr int READER_FAULTS = static_cast<int>(Fault::Unterminated); // the reader's: 1 to this

struct Entry {
    bool has_context = false;
    std::string context, id, str; // as the reader gives them, escapes read
    bool fuzzy = false, obsolete = false, plural = false;
    int record = 0;               // the record its msgctxt names, 0 for none
};

struct File {
    std::string text;
    const Charset* charset = nullptr;
    Fault fault = Fault::None;
    bool separator_in_translation = false; // \004 in a live msgstr: msgfmt refuses, zelasm skips the entry
    std::vector<Entry> entries;            // without the header, in order
};

// splitmix64: the same numbers everywhere.
struct Random {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool one_in(int n) { return below(n) == 0; }
};

// One byte written as PO writes it, or as one of its escapes.
inline std::string escaped_byte(Random& random, unsigned char c, bool next_is_hex, bool force)
{
    static const char LETTERS[] = "\a\b\f\n\r\t\v";
    static const char NAMES[] = "abfnrtv";
    for (int i = 0; i < 7; ++i)
        if (c == static_cast<unsigned char>(LETTERS[i]) && !random.one_in(3))
            return std::string("\\") + NAMES[i];
    if (c == '"' || c == '\\')
        return std::string("\\") + static_cast<char>(c);
    const bool control = c < 0x20 || c == 0x7F;
    if (!control && !force && !random.one_in(6))
        return std::string(1, static_cast<char>(c));
    char buffer[8];
    // "\x41" reads on while hex digits follow: then octal, which stops at three.
    if (next_is_hex || random.one_in(2))
        std::snprintf(buffer, sizeof buffer, "\\%03o", c);
    else
        std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
    return buffer;
}

inline bool hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// `value` (bytes of the file's charset) as a PO string's lines: quoted,
// escaped at random, split at random between characters; `prefix` ("#~ ",
// "#| ") before each line.
inline std::string quoted(Random& random, const Charset& charset, const std::string& value, const std::string& prefix,
                          bool escape_high)
{
    std::vector<std::string> units;
    for (std::size_t i = 0; i < value.size();) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        std::size_t k = 1;
        if (c >= 0x80) {
            k = character_length(charset, value.data() + i, value.size() - i);
            if (k == 0)
                k = 1;
        }
        std::string unit;
        if (c >= 0x80 && !(escape_high && random.one_in(3))) {
            unit = value.substr(i, k);
        } else {
            for (std::size_t j = 0; j < k; ++j) {
                const bool next_hex = i + j + 1 < value.size() && hex(value[i + j + 1]);
                unit += escaped_byte(random, static_cast<unsigned char>(value[i + j]), next_hex, c >= 0x80);
            }
        }
        units.push_back(unit);
        i += k;
    }
    std::string out = "\"";
    for (const std::string& unit : units) {
        if (random.one_in(12))
            out += "\"\n" + prefix + "\"";
        out += unit;
    }
    return out + "\"\n";
}

// A translation: words, characters of the charset, control bytes.
inline std::string translation(Random& random, const Charset& charset)
{
    static const char* const WORDS[] = {"Datei", "Men", "Soubor", "a", "OK", "\"x\"", "C:\\DOS", "50 %", "#1"};
    std::string s;
    const int parts = 1 + random.below(5);
    for (int i = 0; i < parts; ++i) {
        if (!s.empty())
            s += ' ';
        const int what = random.below(10);
        if (what < 5)
            s += WORDS[random.below(9)];
        else if (what < 8)
            s += charset.characters[static_cast<std::size_t>(random.below(static_cast<int>(charset.characters.size())))];
        else if (what == 8)
            s += static_cast<char>("\t\a\b\f\v\x01\x7F\x1B"[random.below(8)]);
        else
            s += random.one_in(4) ? (random.one_in(2) ? "\n" : "\r") : "!";
    }
    return s;
}

// A file of entries for records 1 to record_texts.size(), whose texts
// (ASCII) they are the msgids of.
inline File generate(std::uint64_t seed, const std::vector<std::string>& record_texts)
{
    Random random{seed};
    File file;
    const std::vector<Charset>& all = charsets();
    const Charset& charset = all[static_cast<std::size_t>(random.below(static_cast<int>(all.size())))];
    file.charset = &charset;
    // A quarter of the files break one rule.
    if (random.one_in(4))
        file.fault = static_cast<Fault>(1 + random.below(static_cast<int>(Fault::SplitCharacter)));
    if ((file.fault == Fault::NotInCharset || file.fault == Fault::SplitCharacter) && charset.width != Width::Utf8)
        file.fault = Fault::BadEscape;
    const bool plural_header = file.fault != Fault::PluralWithoutHeader && random.one_in(2);
    const bool high_escapes = charset.width == Width::Single || charset.width == Width::Utf8;

    std::string& t = file.text;
    if (random.one_in(3))
        t += "# Translation of the records.\n";
    t += "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=" + std::string(charset.name) + "\\n\"\n";
    t += "\"X-DOS-Code-Page: 437\\n\"\n";
    if (plural_header)
        t += "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n";

    // Where the fault goes: one of the entries.
    const int count = static_cast<int>(record_texts.size());
    const int faulty = random.below(count);
    for (int n = 1; n <= count; ++n) {
        if (random.one_in(8) && n - 1 != faulty)
            continue;
        const bool fault_here = n - 1 == faulty;
        Entry e;
        e.record = n;
        e.has_context = !random.one_in(8);
        e.context = std::to_string(n);
        e.id = record_texts[static_cast<std::size_t>(n - 1)];
        e.fuzzy = random.one_in(5);
        const bool plural_fault = fault_here && file.fault == Fault::PluralWithoutHeader;
        e.plural = (random.one_in(10) && !fault_here) || plural_fault;
        bool translated = !random.one_in(5) || plural_fault;
        if (plural_fault)
            e.fuzzy = false;
        else if (e.plural && !plural_header && !e.fuzzy)
            translated = false; // msgfmt would want the header

        e.str = translated ? translation(random, charset) : "";
        if (!e.plural && translated && !e.fuzzy && random.one_in(40)) {
            e.str += '\x04';
            file.separator_in_translation = true;
        }
        t += random.one_in(2) ? "\n" : "";
        if (random.one_in(3))
            t += "#. record " + std::to_string(n) + "\n";
        if (random.one_in(2) || !e.has_context)
            t += "#: REC:" + std::to_string(n) + "\n";
        if (e.fuzzy)
            t += random.one_in(2) ? "#, fuzzy\n" : "#, fuzzy, c-format\n";
        // Previous strings, as msgmerge --previous writes them.
        if (fault_here && file.fault == Fault::PreviousContextAlone) {
            t += "#| msgctxt \"old\"\n";
        } else if (fault_here && file.fault == Fault::PreviousContextAfter) {
            t += "#| msgid \"old\"\n#| msgctxt \"old\"\n";
        } else if (fault_here && file.fault == Fault::PreviousPluralAlone) {
            t += "#| msgid_plural \"olds\"\n";
        } else if (fault_here && file.fault == Fault::NotInCharset && random.one_in(2)) {
            t += "#| msgid \"old\xFF\"\n";
        } else if (random.one_in(6)) {
            if (random.one_in(2))
                t += "#| msgctxt " + quoted(random, charset, e.context, "#| ", high_escapes);
            t += "#| msgid " + quoted(random, charset, "Old " + e.id, "#| ", high_escapes);
        }
        std::string context = e.context, id = e.id;
        if (fault_here && file.fault == Fault::EscapedSeparator) {
            // Written as an escape below: quoted() escapes every control byte.
            (e.has_context && random.one_in(2) ? context : id) += '\x04';
        }
        if (e.has_context)
            t += "msgctxt " + quoted(random, charset, context, "", high_escapes);
        t += "msgid " + quoted(random, charset, id, "", high_escapes);
        if (fault_here && file.fault == Fault::CommentInside)
            t += "# a note\n";
        if (e.plural) {
            t += "msgid_plural " + quoted(random, charset, id + "s", "", high_escapes);
            t += "msgstr[0] " + quoted(random, charset, e.str, "", high_escapes);
            t += "msgstr[1] " + quoted(random, charset, e.str, "", high_escapes);
        } else {
            std::string q = quoted(random, charset, e.str, "", high_escapes);
            if (fault_here && file.fault == Fault::RawSeparator)
                q.insert(1, "\x04");
            if (fault_here && file.fault == Fault::SplitCharacter)
                q.insert(1, "\xC3\\274"); // ü split: 0xC3 raw is no character to gettext
            if (fault_here && file.fault == Fault::BadEscape)
                q.insert(1, "\\q");
            if (fault_here && file.fault == Fault::Unterminated)
                q.erase(q.size() - 2, 1);
            t += "msgstr " + q;
        }
        if (fault_here && file.fault == Fault::StrTwice)
            t += "msgstr \"again\"\n";
        if (!e.has_context)
            e.context.clear();
        file.entries.push_back(e);
        // Obsolete entries: of another msgid, or, as a fault, of this one.
        if (random.one_in(5) || (fault_here && (file.fault == Fault::ObsoleteDuplicate ||
                                                 file.fault == Fault::NotInCharset))) {
            Entry o;
            o.obsolete = true;
            o.has_context = e.has_context;
            o.context = e.context;
            o.id = fault_here && file.fault == Fault::ObsoleteDuplicate ? e.id : "Gone " + e.id;
            o.str = translation(random, charset);
            for (char& c : o.str)
                if (c == '\n' || c == '\r')
                    c = '.';
            t += "\n";
            if (o.has_context)
                t += "#~ msgctxt " + quoted(random, charset, o.context, "#~ ", high_escapes);
            t += "#~ msgid " + quoted(random, charset, o.id, "#~ ", high_escapes);
            std::string q = quoted(random, charset, o.str, "#~ ", high_escapes);
            if (fault_here && file.fault == Fault::NotInCharset)
                q.insert(1, "\xC3");
            t += "#~ msgstr " + q;
            file.entries.push_back(o);
        }
    }
    return file;
}

} // namespace po_generator
