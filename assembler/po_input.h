// The entries of a PO file as texts for records, in code-page bytes: the
// header gives the code page (unless one was given) and the character set;
// an entry is applied only when it is translated, not fuzzy, not obsolete,
// not plural, and its context is a record number. What is not applied is
// reported (untranslated and fuzzy entries only with a report).
#pragma once

#include "../host/code_page.h"
#include "../host/text_stream.h"
#include "../shared/exit_status.h"
#include "../shared/po_file.h"
#include "../shared/record_format.h"

#include <cstddef>

constexpr std::size_t PO_LINE_SIZE = 8192;

struct PoInput {
    TextInput* in = nullptr;
    CodePage* page = nullptr;      // given, or opened from the header
    bool report = false;           // name the untranslated and fuzzy entries
    Charset charset;               // the header's
    bool header_read = false;
    long untranslated = 0;
    long fuzzy = 0;
    PoReader* reader = nullptr;
    char line[PO_LINE_SIZE];
};

// An entry to apply: record `number` gets `text`, where it still shows `source`.
struct PoText {
    int number = 0;
    long line = 0;                 // the line of the entry's msgid
    char text[LINE_BUFFER_SIZE];
    std::size_t length = 0;
    char source[LINE_BUFFER_SIZE];
    bool source_known = false;     // the source has a code-page byte for each character
};

enum class PoRead {
    Entry,       // an entry to apply
    Skipped,     // an entry that was reported and is not applied
    NotApplied,  // untranslated or fuzzy: not applied, and no fault
    End,         // nothing more to read
    Refused,     // the file cannot be read as the options say: the run must stop
};

PoRead po_next(PoInput& input, PoText& entry);

// After the last entry: the number of lines read, and EXIT_STOPPED after
// reporting a read error; EXIT_DONE otherwise.
ExitStatus po_end(PoInput& input, const char* name);

// Prints how many entries were not applied for want of a translation.
void po_report_unapplied(const PoInput& input);
