// Reading an input's lines in order, a listing's or a PO file's, into the
// plan; then saying what the input's end and the report say. Nothing is
// written here: the run commits the plan afterwards, or, in a dry run, stops.
#pragma once

#include "base_listing.h"
#include "overlay.h"
#include "listing_input.h"
#include "po_input.h"

#include "../host/code_page.h"
#include "../shared/exit_status.h"

// How planning ended: the run's status so far (EXIT_STOPPED: nothing may
// be committed), whether the run still says its closing lines (a PO file
// misread as a whole is stopped after them), the lines read, with a
// report the records and prompt files it changes, and the highest record
// a line planned with the first line that names it.
struct PlanEnd {
    ExitStatus status = EXIT_DONE;
    bool closing = false;
    long lines = 0;
    long records = 0;
    long prompt_files = 0;
    int highest = 0;
    long highest_line = 0;
};

// Plans every line of the listing; with `base` (--base), by its rules.
PlanEnd assemble(ListingInput& input, Overlay& e, CodePage& page, const char* listing_name, const char* record_name,
                 BaseListing* base);

// Plans every translated entry of a PO file whose record still shows its
// source text.
PlanEnd assemble_po(PoInput& input, Overlay& e, CodePage& page, const char* po_name, const char* record_name);
