// A product's own limits on its texts' lengths, kept as data in a limits
// file: one limit a line, a record number ("12"), a range of them
// ("100-199") or a type ("type 3", the stored type byte '3'), then the
// most characters a text may have. "#" starts a comment; blank lines mean
// nothing; where two lines match one record, the later wins.
#pragma once

#include "record_format.h"

#include <cstddef>

// The longest text a limit may allow: what a prompt file holds.
constexpr int MAX_TEXT_LIMIT = 249;

struct TextLimits {
    bool given = false;          // the rest holds limits only once read
    // For each record number and each type digit, its limit (0: none) and
    // the line that set it, so that the later line wins between the two.
    unsigned char by_record[MAX_RECORD_NUMBER + 1];
    int record_line[MAX_RECORD_NUMBER + 1];
    unsigned char by_type[10];
    int type_line[10];
};

// Reads the limits in `file` (a name as the other names are given) into
// `limits`. False, with why in `message` ("limits SHOWN, line N: ..." or
// "limits SHOWN: cannot be read", `shown` being the file's name as the
// user sees it), where the file cannot be read or a line
// is no limit: a record number out of 1 to 32767, a range that ends before
// it starts, a type that is no digit, a limit out of 1 to 249.
bool limits_read(TextLimits& limits, const char* file, const char* shown, char* message, std::size_t size);

// The limit on record `record`'s text when its type byte is `type`; 0 for
// none.
int text_limit(const TextLimits& limits, int record, unsigned char type);
