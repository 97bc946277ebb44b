/*
 * Decides line by line whether an edited listing may change a record, by comparing three texts:
 * the base listing's, the record's from before the run, and the line's. base_read comes first,
 * since it stores the digests that base_rule compares with. base_rule leaves its verdicts in bit
 * sets, which base_refused weighs as a whole and base_report prints. base_report has to follow
 * base_refused, because reading the base again restarts the line counts that base_refused measures
 * against. base_close relies on the conflict count that base_report sets.
 */
#include "base_listing.h"

#include "console_text.h"

#include "../host/console.h"
#include "../host/digest.h"
#include "../shared/listing_line.h"
#include "../shared/messages.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char NAMED_TWICE[] =
    "%s names record #%d twice, in lines #%ld and #%ld: give the listing as zeldisas wrote it\n";
constexpr const char NO_RECORDS[] =
    "%s is no listing of %s: %ld of its %ld lines name no record: give the listing as zeldisas wrote it\n";
constexpr const char NOT_OF_THESE[] =
    "%s is no listing of %s: %ld of its %ld lines match neither their record nor the listing's line (was it made "
    "from another record file, or read with another --code-page or --table?)\n";
constexpr const char CONFLICT[] = "Record #%d changed since %s was made, not applied\n";
constexpr const char CONFLICT_TEXTS[] =
    "Record #%d changed since %s was made, not applied: base \"%s\", now \"%s\", yours \"%s\"\n";
constexpr const char CONFLICTS[] = "%ld record%s changed since %s was made, not applied\n";

// Both sides of a comparison pass through here, so trailing padding is no edit, while leading
// blanks still count. Blanks alone become an empty text.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// BASE's texts are compared by their digests, never kept.
std::uint64_t digest(std::string_view text)
{
    // The `::` is needed: the plain name would find this one-argument function and look no
    // further.
    return ::digest(text.data(), text.size());
}

// What a listing shows for record `number` on the disk, before the run,
// into `text` or `work`.
const char* shown_before(Overlay& e, int number, char* text, char* work)
{
    char field[TEXT_FIELD_SIZE];
    return overlay_shows(e, number, overlay_field_before(e, number, field), true, text, work);
}

// Stores a two-byte length, the bytes, and a zero that lets the text be read as a C string. "abc"
// takes 2 + 3 + 1 = 6 bytes, so a text must be shorter than LINE_BUFFER_SIZE to fit in ENTRY_TEXT.
void put_text(char* at, std::string_view text)
{
    const std::uint16_t n = static_cast<std::uint16_t>(text.size());
    std::memcpy(at, &n, sizeof n);
    std::memcpy(at + sizeof n, text.data(), text.size());
    at[sizeof n + text.size()] = '\0';
}


// Meaningful only while the record's conflict bit is set: `yours_at` is not cleared for other
// records.
char* entry(BaseListing& base, int number)
{
    return base.texts + base.yours_at[number];
}

// Reads the lines of BASE, in code-page bytes, calling `take` with each
// good one's record and text; false where it cannot be read.
template <typename Take>
bool read_lines(BaseListing& base, CodePage& page, Take take)
{
    // The same reader serves a second pass from base_report, so its counters start over; the
    // caller must have `in` at its start.
    ListingInput& input = base.input;
    input.in = &base.in;
    input.page = &page;
    input.line_number = 0;
    input.ctrl_z_line = 0;
    char line[LINE_BUFFER_SIZE];
    std::size_t length = 0;
    for (;;) {
        switch (listing_next(input, line, length)) {
        case LineRead::End:
            // A failed read can also end the input, and must not pass for a complete BASE.
            return !base.in.failed;
        case LineRead::Refused:
            return false;
        case LineRead::Skipped:
            ++base.lines;
            ++base.unread;
            continue;
        case LineRead::Line:
            break;
        }
        const ListingLine parsed = parse_listing_line(std::string_view(line, length));
        if (parsed.kind == LineKind::Empty)
            continue;
        ++base.lines;
        if (parsed.kind == LineKind::Malformed) {
            ++base.unread;
            continue;
        }
        if (!take(parsed.number, trimmed(parsed.text), input.line_number))
            return false;
    }
}

} // namespace

bool base_read(BaseListing& base, const char* name, const char* shown, const char* path, CodePage& page)
{
    // Only the pointer is kept, so the name must outlive the last message, in base_close.
    base.name = name;
    std::snprintf(base.path, sizeof base.path, "%s", path);
    base.lines = base.unread = base.mismatched = base.conflict_count = 0;
    base.used = 0;
    // Clearing the bits is enough: the digest and line arrays are read only for records whose
    // `named` bit is set.
    clear_bits(base.named);
    clear_bits(base.conflicts);
    clear_bits(base.lined);
    if (!text_open(base.in, path)) {
        console_print(MSG_COULD_NOT_OPEN, shown);
        return false;
    }
    const bool read = read_lines(base, page, [&](int number, std::string_view text, long line) {
        if (bit(base.named, number)) {
            console_print(NAMED_TWICE, base.name, number, static_cast<long>(base.line_of[number]), line);
            return false;
        }
        set_bit(base.named, number, true);
        base.digest[number] = digest(text);
        base.line_of[number] = static_cast<std::int32_t>(line);
        return true;
    });
    // A record named twice has been reported by the lambda, so only a failed stream gets the
    // message below.
    if (!read && !base.in.failed)
        return false;
    if (!read) {
        console_print(MSG_COULD_NOT_READ, name);
        return false;
    }
    return true;
}

// Say BASE has "Sword" and the line "Blade". A record showing "Sword" takes the line, one showing
// "Blade" is already done, and one showing "Knife" is a conflict. A line that still says "Sword"
// returns at the first test, before the record is looked at.
BaseRule base_rule(BaseListing& base, Overlay& e, int number, std::string_view text)
{
    // Only the last line for a record counts.
    overlay_forget(e, number);
    // An earlier line's conflict is lifted before any return, so a later line that is untouched or
    // applied leaves none behind.
    set_bit(base.conflicts, number, false);
    set_bit(base.lined, number, true);
    text = trimmed(text);
    const bool named = bit(base.named, number);
    if (named && digest(text) == base.digest[number])
        return BaseRule::Untouched;
    char shown_text[TEXT_FIELD_SIZE], work[LINE_BUFFER_SIZE];
    const std::string_view shown = trimmed(shown_before(e, number, shown_text, work));
    if (named ? digest(shown) == base.digest[number] : shown.empty())
        return BaseRule::Apply;
    if (shown == text)
        return BaseRule::Untouched;
    set_bit(base.conflicts, number, true);
    // The line's text, and room for BASE's once it is read again.
    base.yours_at[number] = static_cast<std::uint32_t>(base.used);
    put_text(base.texts + base.used, text);
    // Stays empty in the report if BASE does not name the record or cannot be read again.
    put_text(base.texts + base.used + ENTRY_TEXT, "");
    base.used += 2 * ENTRY_TEXT;
    return BaseRule::Conflict;
}

bool base_refused(BaseListing& base, Overlay& e, const char* record_name)
{
    // A record's text in BASE that matches neither: a conflict, or a
    // record no line names that no longer shows it.
    long mismatched = 0;
    char shown_text[TEXT_FIELD_SIZE], work[LINE_BUFFER_SIZE];
    // A record with a good line and no conflict is not counted, since base_rule has already found
    // a match for it. The 0 from next_bit ends the loop, so records count from 1.
    for (int number = next_bit(base.named, 1); number; number = next_bit(base.named, number + 1)) {
        if (bit(base.conflicts, number))
            ++mismatched;
        else if (!bit(base.lined, number) &&
                 digest(trimmed(shown_before(e, number, shown_text, work))) != base.digest[number])
            ++mismatched;
    }
    base.mismatched = mismatched;
    // Exactly half still passes: of 10 lines, 5 unread are accepted and 6 refused. A BASE without
    // lines passes too, as 0 is not more than 0.
    if (base.unread * 2 > base.lines) {
        console_print(NO_RECORDS, base.name, record_name, base.unread, base.lines);
        return true;
    }
    // The two kinds add up: 2 unread lines and 4 mismatched records against 10 lines give 12 > 10,
    // though neither would refuse alone.
    if ((base.unread + mismatched) * 2 > base.lines) {
        console_print(NOT_OF_THESE, base.name, record_name, base.unread + mismatched, base.lines);
        return true;
    }
    return false;
}

void base_report(BaseListing& base, Overlay& e, CodePage& page, bool texts)
{
    base.conflict_count = 0;
    // Counted from the bits at the end, not as lines are read, because a later line can lift a
    // conflict.
    for (int number = next_bit(base.conflicts, 1); number; number = next_bit(base.conflicts, number + 1))
        ++base.conflict_count;
    if (!base.conflict_count)
        return;
    // BASE's texts of the conflicts, read again.
    if (texts && text_rewind(base.in)) {
        base.lines = base.unread = 0;
        read_lines(base, page, [&](int number, std::string_view text, long) {
            if (bit(base.conflicts, number))
                put_text(entry(base, number) + ENTRY_TEXT, text);
            return true;
        });
    }
    char shown_text[TEXT_FIELD_SIZE], work[LINE_BUFFER_SIZE];
    char base_shown[CONSOLE_TEXT_SIZE], now_shown[CONSOLE_TEXT_SIZE], yours_shown[CONSOLE_TEXT_SIZE];
    for (int number = next_bit(base.conflicts, 1); number; number = next_bit(base.conflicts, number + 1)) {
        if (!texts) {
            console_print(CONFLICT, number, base.name);
            continue;
        }
        // The 2 steps over the length that put_text stores before the characters.
        const char* yours = entry(base, number) + 2;
        const char* based = entry(base, number) + ENTRY_TEXT;
        const char* now = shown_before(e, number, shown_text, work);
        console_text(page, based + 2, base_shown, sizeof base_shown);
        console_text(page, now, now_shown, sizeof now_shown);
        console_text(page, yours, yours_shown, sizeof yours_shown);
        console_print(CONFLICT_TEXTS, number, base.name, base_shown, now_shown, yours_shown);
    }
}

void base_close(const BaseListing& base)
{
    if (base.conflict_count)
        console_print(CONFLICTS, base.conflict_count, base.conflict_count == 1 ? "" : "s", base.name);
}
