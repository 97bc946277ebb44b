#include "assemble.h"

#include "base_listing.h"
#include "change_report.h"
#include "console_text.h"
#include "limit_check.h"
#include "line_rules.h"
#include "reading_judge.h"

#include "../host/console.h"
#include "../shared/listing_line.h"
#include "../shared/messages.h"

#include <cstring>
#include <string_view>

namespace {

constexpr const char MALFORMED[] = "Number/Type Error in line #%ld, skipping...\r\n";
constexpr const char PROGRESS[] = "%d %d %s...                      \r";
constexpr const char STALE[] = "Record #%d no longer shows the text of the entry in line #%ld, not applied\r\n";

constexpr int PROGRESS_EVERY = 20;
constexpr std::size_t PREVIEW_LENGTH = 30;

// A line to apply, a listing's or a PO file's.
struct InputLine {
    int number = 0;
    int type_value = 0;        // the type a progress line shows
    std::string_view text;
    long line = 0;             // where the input has it
    int carried = 0;           // the limit a PO entry carries, 0 for none
};

enum class Next {
    Apply,    // a line to apply
    Partial,  // a line reported and not applied
    Ignore,   // nothing to apply, and no fault
    End,
    Refused,  // the input cannot be read as the options say: the run stops
};

void show_progress(CodePage& page, const InputLine& line)
{
    char preview[PREVIEW_LENGTH + 1];
    std::size_t n = line.text.size() < PREVIEW_LENGTH ? line.text.size() : PREVIEW_LENGTH;
    std::memcpy(preview, line.text.data(), n);
    preview[n] = '\0';
    // With a code page the preview is in UTF-8, as the listing is, so that
    // a log is UTF-8 too; on a terminal it is for reading, without control
    // or invisible characters. Otherwise, redirected, it keeps its bytes.
    char shown[CONSOLE_TEXT_SIZE];
    console_print(PROGRESS, line.number, line.type_value,
                  page.number || console_is_terminal() ? console_text(page, preview, shown, sizeof shown) : preview);
}

// After the last line: what the input's end, the report and its warnings
// say is said. `status` is the run's so far, `input_end` what the input's
// end says, `listing` whether the input is a listing, which is meant to
// name every text when it names most.
PlanEnd close_plan(Overlay& e, ExitStatus status, ExitStatus (*input_end)(void*), void* input, long lines,
                   CodePage& page, const char* record_name, bool listing, BaseListing* base = nullptr)
{
    PlanEnd end;
    end.lines = lines;
    if (e.stopped) {
        console_print(MSG_COULD_NOT_READ, record_name);
        end.status = EXIT_STOPPED;
        return end;
    }
    switch (input_end(input)) {
    case EXIT_STOPPED:
        end.status = EXIT_STOPPED;
        return end;
    case EXIT_PARTIAL:
        status = EXIT_PARTIAL;
        break;
    case EXIT_DONE:
        break;
    }
    if (base && base_refused(*base, e, record_name)) {
        end.status = EXIT_STOPPED;
        return end;
    }
    if (e.report)
        report_print(*e.report, e, page, end.records, end.prompt_files);
    if (e.report && listing)
        report_gaps(*e.report, e, page);
    if (e.limits)
        limits_report(*e.limits, e, page);
    if (base) {
        base_report(*base, e, page, e.report != nullptr);
        if (base->conflict_count)
            status = EXIT_PARTIAL;
    }
    end.status = status;
    end.closing = true;
    return end;
}

PlanEnd stopped()
{
    PlanEnd end;
    end.status = EXIT_STOPPED;
    return end;
}

// Weighs an entry's msgid against what its record shows now.
void weigh(PoInput& input, Overlay& e, ReadingJudge& judge, bool& judging, const PoText& entry, char* text,
           char* work)
{
    if (!judging) {
        judge_start(judge, *input.page, input.charset.utf8 ? nullptr : &input.charset, "PO file");
        judging = true;
    }
    judge_weigh(judge, entry.raw_source, entry.raw_source_length, overlay_shown(e, entry.number, text, work),
                entry.line);
}

// The one loop over an input: `next` reads its next line; each is applied
// in order, and the highest record planned goes to `planned` with the
// first line that names it. False where the input refused to be read on.
bool apply_lines(Overlay& e, CodePage& page, Next (*next)(void* input, Overlay& e, InputLine& line), void* input,
                 ExitStatus& status, PlanEnd& planned, BaseListing* base = nullptr)
{
    InputLine line;
    while (!e.stopped) {
        switch (next(input, e, line)) {
        case Next::End:
            return true;
        case Next::Refused:
            return false;
        case Next::Partial:
            status = EXIT_PARTIAL;
            continue;
        case Next::Ignore:
            continue;
        case Next::Apply:
            break;
        }
        if (line.number % PROGRESS_EVERY == 0)
            show_progress(page, line);
        if (base && base_rule(*base, e, line.number, line.text) != BaseRule::Apply) {
            if (e.report)
                report_record_named(*e.report, line.number, line.line);
            continue;
        }
        if (apply_line(e, line.number, line.text, line.line) == Outcome::Skipped) {
            status = EXIT_PARTIAL;
            continue;
        }
        if (e.limits)
            limits_note(*e.limits, line.number, line.line, line.carried);
        if (line.number > planned.highest) {
            planned.highest = line.number;
            planned.highest_line = line.line;
        }
    }
    return true;
}

struct ListingSource {
    ListingInput& input;
    const char* name;
    bool content;   // a line neither blank nor a comment was read
    char line[LINE_BUFFER_SIZE];
};

Next next_listing_line(void* self, Overlay& e, InputLine& out)
{
    ListingSource& source = *static_cast<ListingSource*>(self);
    ListingInput& input = source.input;
    std::size_t length = 0;
    switch (listing_next(input, source.line, length)) {
    case LineRead::End:
        return Next::End;
    case LineRead::Refused:
        return Next::Refused;
    case LineRead::Skipped:
        if (e.report && input.skipped_record)
            report_line_skipped(*e.report, input.skipped_record);
        return Next::Partial;
    case LineRead::Line:
        break;
    }
    // A PO file read as a listing, where it could not be looked at first.
    if (po_file_given(source.name, input.line_number, source.line, length, source.content))
        return Next::Refused;
    const ListingLine parsed = parse_listing_line(std::string_view(source.line, length));
    if (parsed.kind == LineKind::Empty)
        return Next::Ignore;
    if (parsed.kind == LineKind::Malformed) {
        console_print(MALFORMED, input.line_number);
        return Next::Partial;
    }
    if (e.report && !parsed.in_columns)
        report_out_of_columns(*e.report, input.line_number);
    out.number = parsed.number;
    out.type_value = parsed.type_value;
    out.text = parsed.text;
    out.line = input.line_number;
    return Next::Apply;
}

} // namespace

PlanEnd assemble(ListingInput& input, Overlay& e, CodePage& page, const char* listing_name, const char* record_name,
                 BaseListing* base)
{
    ExitStatus status = EXIT_DONE;
    ListingSource source{input, listing_name, false, {}};
    PlanEnd planned;
    if (!apply_lines(e, page, next_listing_line, &source, status, planned, base))
        return stopped();
    struct End {
        ListingInput& input;
        const char* name;
        static ExitStatus of(void* self)
        {
            End& end = *static_cast<End*>(self);
            return listing_end(end.input, end.name);
        }
    } end{input, listing_name};
    PlanEnd closed = close_plan(e, status, End::of, &end, input.line_number, page, record_name, true, base);
    closed.highest = planned.highest;
    closed.highest_line = planned.highest_line;
    return closed;
}

namespace {

// Reads the whole PO file once before anything is written, where it can
// be read again: what gettext refuses, a charset its bytes are not in, and
// a reading of the code page the records say is wrong stop the run here.
// Returns false where the run stops.
bool check_po(PoInput& input, Overlay& e, ReadingJudge& judge, bool& judging)
{
    PoText& entry = input.entry;
    char text[TEXT_FIELD_SIZE], work[LINE_BUFFER_SIZE];
    for (;;) {
        switch (po_next(input, entry)) {
        case PoRead::End:
            return true;
        case PoRead::Refused:
            return false;
        case PoRead::Entry:
            weigh(input, e, judge, judging, entry, text, work);
            if (e.stopped)
                return true;
            break;
        default:
            break;
        }
    }
}

struct PoSource {
    PoInput& input;
    ReadingJudge& judge;
    bool& judging;
    bool one_pass;
};

Next next_po_entry(void* self, Overlay& e, InputLine& out)
{
    PoSource& source = *static_cast<PoSource*>(self);
    PoText& entry = source.input.entry;
    switch (po_next(source.input, entry)) {
    case PoRead::End:
        return Next::End;
    case PoRead::Refused:
        return Next::Refused;
    case PoRead::Skipped:
        return Next::Partial;
    case PoRead::NotApplied:
        return Next::Ignore;
    case PoRead::Entry:
        break;
    }
    // A file made for another version of the record file: the record
    // shows neither the text translated nor the translation.
    char text[TEXT_FIELD_SIZE], work[LINE_BUFFER_SIZE];
    if (source.one_pass)
        weigh(source.input, e, source.judge, source.judging, entry, text, work);
    const char* shown = overlay_shown(e, entry.number, text, work);
    if (!(entry.source_known && std::strcmp(shown, entry.source) == 0) && std::strcmp(shown, entry.text) != 0) {
        console_print(STALE, entry.number, entry.line);
        return Next::Partial;
    }
    out.number = entry.number;
    if (entry.number % PROGRESS_EVERY == 0)
        out.type_value = static_cast<signed char>(overlay_type(e, entry.number)) - '0';
    out.text = std::string_view(entry.text, entry.length);
    out.line = entry.line;
    out.carried = entry.max_length;
    return Next::Apply;
}

} // namespace

PlanEnd assemble_po(PoInput& input, Overlay& e, CodePage& page, const char* po_name, const char* record_name)
{
    ExitStatus status = EXIT_DONE;
    ReadingJudge judge;
    bool judging = false;
    po_start(input);
    if (input.checking) {
        if (!check_po(input, e, judge, judging) || (judging && judge_stops(judge)))
            return stopped();
        if (!e.stopped && !po_start_applying(input)) {
            console_print(MSG_COULD_NOT_READ, po_name);
            return stopped();
        }
    }
    // A file that cannot be read again (a pipe) is checked as it is
    // planned: a fault anywhere stops the run, and nothing is committed.
    const bool one_pass = !input.checked;
    PoSource source{input, judge, judging, one_pass};
    PlanEnd applied;
    if (!apply_lines(e, page, next_po_entry, &source, status, applied))
        return stopped();
    const bool misread = one_pass && judging && judge_stops(judge);
    if (e.report)
        po_report_unapplied(input);
    struct End {
        PoInput& input;
        const char* name;
        static ExitStatus of(void* self)
        {
            End& end = *static_cast<End*>(self);
            return po_end(end.input, end.name);
        }
    } end{input, po_name};
    PlanEnd planned = close_plan(e, status, End::of, &end, input.reader->line_number, page, record_name, false);
    if (misread)
        planned.status = EXIT_STOPPED;
    planned.highest = applied.highest;
    planned.highest_line = applied.highest_line;
    return planned;
}

