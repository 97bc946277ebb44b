// The entries of a PO file as texts for records, in code-page bytes: the
// header gives the code page (unless --code-page gave one, which must not
// contradict it), or names the character table that --table must give,
// and the character set; an entry is applied only when it
// is translated, not fuzzy, not obsolete, not plural, and it is for a
// record (its msgctxt, or else its "#:" reference, names one). The file
// is read as gettext reads it: what msgfmt refuses stops the run whole,
// and so do a header charset its bytes are not in and two entries for
// one record. A file that can be read twice is read once before anything
// is written, to find these; what is not applied is reported per entry
// in the pass that applies.
#pragma once

#include "../host/code_page.h"
#include "../host/text_stream.h"
#include "../shared/exit_status.h"
#include "../shared/options.h"
#include "../shared/po_file.h"
#include "../shared/record_format.h"

#include <cstddef>

constexpr std::size_t PO_LINE_SIZE = 8192;

// An entry to apply: record `number` gets `text`, where it still shows `source`.
struct PoText {
    int number = 0;
    long line = 0;                 // the line of the entry's msgid
    char text[LINE_BUFFER_SIZE];
    std::size_t length = 0;
    char source[LINE_BUFFER_SIZE];
    bool source_known = false;     // the source has a code-page byte for each character
    const char* raw_source = nullptr; // the msgid as the file holds it, escapes read
    std::size_t raw_source_length = 0;
    int max_length = 0;            // the limit the entry carries ("#. max-length: N"), 0 for none
};

struct PoInput {
    TextInput* in = nullptr;
    CodePage* page = nullptr;      // given, from the environment, or opened from the header
    bool page_given = false;       // --code-page or --table gave it (page->number 0: bytes)
    const char* table_file = nullptr; // --table's file, as given
    long warnings = 0;             // a table of another name than the header's
    bool detail = false;           // -n, -v, --check: a text too long is told in full
    bool list = false;             // -v: name each untranslated and fuzzy entry
    const char* record_name = nullptr; // the record file, as "#:" references name it
    const char* name = nullptr;    // the PO file, as given
    const Entered* entered = nullptr; // -C, for the table a hint names
    Charset charset;               // the header's
    char charset_name[64] = "UTF-8";
    bool checking = false;         // the pass before anything is written
    bool checked = false;          // that pass found the file whole
    bool header_read = false;
    long header_line = 0;
    long untranslated = 0;
    long fuzzy = 0;
    PoReader* reader = nullptr;
    long* entry_line = nullptr;    // MAX_RECORD_NUMBER + 1: each record's entry so far
    // The plural entries msgfmt would write: the first, and the first whose
    // number of forms differs from the first's; the header's Plural-Forms.
    long plural_line = 0;
    int plural_forms = 0;
    long other_forms_line = 0;
    int other_forms = 0;
    int header_plurals = 0;        // nplurals=N, 0 for none
    bool header_plural = false;    // and plural=
    long tool_fuzzy = 0;           // fuzzy entries as xliff2po writes them: no msgctxt of zeldisas's
    bool from_translate_toolkit = false; // the header's X-Generator
    // Every entry's msgctxt and msgid, as digests, in the order read and
    // sorted at the file's end: gettext refuses two entries alike, obsolete
    // ones included. Only as much of the array is touched as there are
    // entries.
    struct Key {
        unsigned long long digest;
        long line;
    };
    static constexpr std::size_t MAX_KEYS = 1 << 17;
    std::size_t key_count = 0;
    Key keys[MAX_KEYS];
    char line[PO_LINE_SIZE];
    PoText entry;                  // the entry read last
};

enum class PoRead {
    Entry,       // an entry to apply (while checking: an entry for a record, to weigh)
    Skipped,     // an entry that was reported and is not applied
    NotApplied,  // untranslated or fuzzy: not applied, and no fault
    End,         // nothing more to read
    Refused,     // the file cannot be read as the options say: the run must stop
};

// Starts the first pass: the checking one where the input can be read
// again (input.checking then says so), else the only one.
void po_start(PoInput& input);

// After the checking pass: starts the pass that applies; false where the
// input cannot be read again.
bool po_start_applying(PoInput& input);

PoRead po_next(PoInput& input, PoText& entry);

// After the last entry: the number of lines read, and EXIT_STOPPED after
// reporting a read error; EXIT_DONE otherwise.
ExitStatus po_end(PoInput& input, const char* name);

// Prints how many entries were not applied for want of a translation.
void po_report_unapplied(const PoInput& input);
