/*
 * Parses a limits file line by line into two tables, one indexed by record number and one by type
 * digit, and answers lookups from them. Each entry keeps the line that set it beside the limit, so
 * the order of the file decides between a record's limit and its type's. The first bad line ends
 * the read with a message, and the tables count only once the whole file has been accepted. Until
 * then text_limit answers 0.
 */
#include "text_limits.h"

#include "../host/dos_name.h"
#include "../host/text_stream.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char NO_LIMIT[] = "not a limit (N LIMIT, FIRST-LAST LIMIT or type T LIMIT)";
constexpr std::size_t LIMITS_LINE_SIZE = 256;

// Carries the place in the file and the caller's message buffer through the parsing functions, so
// that fail can word a complete message.
struct LimitsRead {
    const char* file;
    long line = 0;
    char* message;
    std::size_t size;
};

// The result is false in every case, so a caller can report and give up in one return.
bool fail(LimitsRead& r, const char* what)
{
    std::snprintf(r.message, r.size, "limits %s, line %ld: %s", r.file, r.line, what);
    return false;
}

const char* skip_blanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// Reads the decimal number at `p` into `value` (at most 6 digits, so that
// it cannot overflow; more read as too large); false where none starts there.
bool number(const char*& p, long& value)
{
    // Leading zeros count as digits: "000012" gives 12, but "0000012" has seven and gives 1000000,
    // which both callers refuse.
    value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits)
        if (digits < 6)
            value = value * 10 + (*p - '0');
        else
            value = 1000000;
    return digits > 0;
}

bool record_number(LimitsRead& r, const char*& p, long& value)
{
    if (!number(p, value))
        return fail(r, NO_LIMIT);
    // The tables are indexed by this value, so the range must hold before read_line stores
    // anything.
    if (value < 1 || value > MAX_RECORD_NUMBER) {
        char what[96];
        std::snprintf(what, sizeof what, "record %ld is out of range (1 to %d)", value, MAX_RECORD_NUMBER);
        return fail(r, what);
    }
    return true;
}

// Reads one line's limit into `limits`: true for a limit, a comment or a
// blank line.
bool read_line(TextLimits& limits, LimitsRead& r, const char* line)
{
    const char* p = skip_blanks(line);
    if (!*p || *p == '#')
        return true;
    long first = 0, last = 0;
    int type = -1;
    // The blank is part of the match: "type3 40" goes on to the record branch and fails there, as
    // no digit starts it.
    if (std::strncmp(p, "type", 4) == 0 && (p[4] == ' ' || p[4] == '\t')) {
        p = skip_blanks(p + 4);
        if (*p < '0' || *p > '9' || (p[1] != ' ' && p[1] != '\t'))
            return fail(r, "a type is one digit, as the listing's type column shows it");
        type = *p++ - '0';
    } else {
        if (!record_number(r, p, first))
            return false;
        last = first;
        if (*p == '-') {
            ++p;
            if (!record_number(r, p, last))
                return false;
            if (last < first)
                return fail(r, "a range that ends before it starts");
        }
    }
    if (*p != ' ' && *p != '\t')
        return fail(r, NO_LIMIT);
    p = skip_blanks(p);
    long limit = 0;
    if (!number(p, limit))
        return fail(r, NO_LIMIT);
    p = skip_blanks(p);
    if (*p && *p != '#')
        return fail(r, NO_LIMIT);
    // Zero is refused because it marks an empty entry, and the upper bound keeps the value within
    // an unsigned char.
    if (limit < 1 || limit > MAX_TEXT_LIMIT) {
        char what[96];
        std::snprintf(what, sizeof what, "a limit of %ld characters: a text may have 1 to %d", limit,
                      MAX_TEXT_LIMIT);
        return fail(r, what);
    }
    if (type >= 0) {
        limits.by_type[type] = static_cast<unsigned char>(limit);
        limits.type_line[type] = static_cast<int>(r.line);
        return true;
    }
    for (long n = first; n <= last; ++n) {
        limits.by_record[n] = static_cast<unsigned char>(limit);
        limits.record_line[n] = static_cast<int>(r.line);
    }
    return true;
}

} // namespace

bool limits_read(TextLimits& limits, const char* file, const char* shown, char* message, std::size_t size)
{
    LimitsRead r{shown, 0, message, size};
    limits.given = false;
    std::memset(limits.by_record, 0, sizeof limits.by_record);
    std::memset(limits.record_line, 0, sizeof limits.record_line);
    std::memset(limits.by_type, 0, sizeof limits.by_type);
    std::memset(limits.type_line, 0, sizeof limits.type_line);
    char path[HOST_PATH_SIZE];
    TextInput in;
    if (!map_dos_name(file, path, sizeof path) || !text_open_regular(in, path)) {
        std::snprintf(message, size, "limits %s: cannot be read", shown);
        return false;
    }
    char line[LIMITS_LINE_SIZE];
    long got;
    while ((got = text_read_physical_line(in, line, sizeof line)) >= 0) {
        ++r.line;
        // A zero byte makes strlen fall short of the count; read_line would stop there and ignore
        // the rest.
        if (got >= static_cast<long>(sizeof line) || std::strlen(line) != static_cast<std::size_t>(got))
            return fail(r, NO_LIMIT);
        if (!read_line(limits, r, line))
            return false;
    }
    // The loop ends the same way at the end of the file and on a read error; only this flag tells
    // them apart.
    if (in.failed) {
        std::snprintf(message, size, "limits %s: cannot be read", shown);
        return false;
    }
    limits.given = true;
    return true;
}

int text_limit(const TextLimits& limits, int record, unsigned char type)
{
    if (!limits.given || record < 1 || record > MAX_RECORD_NUMBER)
        return 0;
    int limit = limits.by_record[record];
    if (type >= '0' && type <= '9' && limits.by_type[type - '0'] &&
        limits.type_line[type - '0'] > limits.record_line[record])
        limit = limits.by_type[type - '0'];
    return limit;
}
