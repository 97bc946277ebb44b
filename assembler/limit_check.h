// The product's limits on its texts' lengths, checked against the text
// each record ends the run with: the last line applied for it. A limit is
// the product's, not the format's, so a text over it is still applied;
// the run says so, with its length, its limit and the excess, in record
// order, after the end-of-run report.
#pragma once

#include "record_bits.h"

#include "../host/code_page.h"
#include "../shared/record_format.h"
#include "../shared/text_limits.h"

struct Overlay;

struct LimitCheck {
    const TextLimits* limits = nullptr; // --limits, or nullptr
    bool to_error = false;       // the plain run: warnings go to standard error
    bool ruler = false;          // -v on a terminal: each text over its limit, with a ruler under it
    // By record number: whether a line was applied for it, the last such
    // line, and the limit its entry carried ("#. max-length: N"), 0 for none.
    RecordBits applied;
    long line[MAX_RECORD_NUMBER + 1];
    unsigned char carried[MAX_RECORD_NUMBER + 1];
    bool carried_any = false;    // an entry carried a limit
    long over = 0;               // texts over their limits
};

// Starts a check by `limits` (nullptr: only the limits entries carry).
void limits_start(LimitCheck& check, const TextLimits* limits, bool to_error, bool ruler);

// Notes that line `line` was applied for record `number`, carrying the
// limit `carried` (0: none).
void limits_note(LimitCheck& check, int number, long line, int carried);

// Says each text over its limit, in record order, as the run leaves the
// records and prompt files; returns how many there are.
long limits_report(LimitCheck& check, Overlay& e, CodePage& page);

// The closing count, "4 texts over their limits", where any limit was in
// force: in a report always, otherwise only where a text is over.
void limits_close(const LimitCheck& check);
