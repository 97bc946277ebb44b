// What one listing line does: a text shorter than SPILL_LENGTH goes into
// its record; a longer one goes into the record's prompt file, and the
// record gets the reference to it. Only what differs from what the files
// hold (as the run has them so far) is written.
#pragma once

#include "overlay.h"

#include <string_view>

enum class Outcome { Stored, Skipped };

// Applies the text of a well-formed line for record `number` (line
// `line_number` of the listing); Skipped after reporting why it was not.
Outcome apply_line(Overlay& e, int number, std::string_view text, long line_number);
