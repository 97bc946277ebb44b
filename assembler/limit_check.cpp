#include "limit_check.h"

#include "console_text.h"
#include "overlay.h"

#include "../host/console.h"
#include "../shared/listing_text.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char OVER[] = "Record #%d: text of %ld characters in line #%ld, over its limit of %d by %ld\n";

void say(const LimitCheck& check, const char* text)
{
    if (check.to_error)
        console_error(text);
    else
        console_print("%s", text);
}

// The text as the console shows it, then a ruler of its limit under it:
// a mark every fifth column, the tens' digit every tenth, and "|" on the
// last column the limit allows.
void show_ruler(CodePage& page, const char* text, int limit)
{
    char shown[CONSOLE_TEXT_SIZE];
    console_print("    %s\n    ", console_text(page, text, shown, sizeof shown));
    char ruler[MAX_TEXT_LIMIT + 2];
    int n = 0;
    for (int column = 1; column <= limit; ++column)
        ruler[n++] = column == limit ? '|' : column % 10 == 0 ? static_cast<char>('0' + column / 10 % 10)
                                             : column % 5 == 0 ? '+'
                                                               : '-';
    ruler[n++] = '\n';
    console_write(ruler, static_cast<std::size_t>(n));
}

} // namespace

void limits_start(LimitCheck& check, const TextLimits* limits, bool to_error, bool ruler)
{
    check.limits = limits;
    check.to_error = to_error;
    check.ruler = ruler;
    clear_bits(check.applied);
    check.over = 0;
    check.carried_any = false;
}

void limits_note(LimitCheck& check, int number, long line, int carried)
{
    set_bit(check.applied, number, true);
    check.line[number] = line;
    check.carried[number] = static_cast<unsigned char>(carried);
    check.carried_any = check.carried_any || carried;
}

long limits_report(LimitCheck& check, Overlay& e, CodePage& page)
{
    char text[TEXT_FIELD_SIZE], work[LINE_BUFFER_SIZE];
    for (int number = next_bit(check.applied, 1); number; number = next_bit(check.applied, number + 1)) {
        // The limits file wins over what an entry carries.
        int limit = check.limits ? text_limit(*check.limits, number, static_cast<unsigned char>(overlay_type(e, number)))
                                 : 0;
        if (!limit)
            limit = check.carried[number];
        // A line longer than the format allows is never applied: a limit
        // of that or more cannot be passed, and its text need not be read.
        if (!limit || limit >= static_cast<int>(listing_text_limit(number)))
            continue;
        // A code page makes each character one byte: the bytes a listing
        // shows are the characters it shows.
        const char* shown = overlay_shown(e, number, text, work);
        const long length = static_cast<long>(std::strlen(shown));
        if (length <= limit)
            continue;
        ++check.over;
        char message[160];
        std::snprintf(message, sizeof message, OVER, number, length, check.line[number], limit, length - limit);
        say(check, message);
        if (check.ruler)
            show_ruler(page, shown, limit);
    }
    return check.over;
}

void limits_close(const LimitCheck& check)
{
    // Said where limits were in force: always in a report, else only of texts over them.
    if ((!check.limits && !check.carried_any) || (check.to_error && !check.over))
        return;
    char message[80];
    std::snprintf(message, sizeof message, check.over == 1 ? "%ld text over its limit\n" : "%ld texts over their limits\n",
                  check.over);
    say(check, message);
}
