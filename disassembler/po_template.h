// A record file as a PO template, for the tools translators use: one entry
// a record that has a text, its number as the context and in a reference
// line, its text as a listing shows it as the source, and an empty
// translation.
#pragma once

#include "../host/code_page.h"
#include "../host/text_stream.h"
#include "../shared/text_limits.h"

#include <cstddef>

// What every entry of a run needs: each code-page byte's character in
// UTF-8, and the record file's name as the reference lines give it.
struct PoTemplate {
    ByteTable chars;             // each byte's character, byte 0's too (a type may be 0)
    char reference[264];         // "#: NAME:", the name (at most 255 bytes) with '_' for what a
                                 // reference line cannot hold
    std::size_t reference_length;
    const TextLimits* limits;    // --limits: each entry's limit goes with it; nullptr: none
};

// Prepares the template of record file `record_name` in code page `page`,
// its entries with their limits by `limits` (nullptr: none).
void po_template_start(PoTemplate& po, CodePage& page, const char* record_name, const TextLimits* limits);

// Writes the header entry: UTF-8, the code page (or the character table),
// the record file and its number of records.
void po_write_header(TextOutput& out, const char* record_name, const CodePage& page, int records);

// The first byte of `text` that a PO file cannot carry, or -1 if there is
// none: 0x04, which gettext takes for its context separator, and 0x07,
// 0x08, 0x0B and 0x0C, which gettext's tools write as \a, \b, \v and \f,
// escapes Translate Toolkit reads as two characters.
int po_uncarried_byte(const char* text);

// Writes the entry of record `number` of type `type` whose listing shows
// `text` (code-page bytes, none of them one po_uncarried_byte finds), from
// the prompt file `prompt_file` where that is not nullptr, with its limit
// where it has one: as an extracted comment "#. max-length: N", which
// msgmerge carries from the template, and as the flag "max-length:N",
// which Weblate reads. False, and
// nothing written, if a byte of it has no character in the code page.
bool po_write_entry(TextOutput& out, const PoTemplate& po, int number, char type, const char* text,
                    const char* prompt_file);
