// Applying an input's lines in order, a listing's or a PO file's, through
// the overlay; then putting the last prompt files in place, flushing the
// record file, and saying what the run did.
#pragma once

#include "overlay.h"
#include "listing_input.h"
#include "po_input.h"

#include "../host/code_page.h"
#include "../shared/exit_status.h"

// Applies every line of the listing; returns how the run ended.
ExitStatus assemble(ListingInput& input, Overlay& e, CodePage& page, const char* listing_name,
                    const char* record_name);

// Applies every translated entry of a PO file whose record still shows its
// source text; returns how the run ended.
ExitStatus assemble_po(PoInput& input, Overlay& e, CodePage& page, const char* po_name, const char* record_name);
