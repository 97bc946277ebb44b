// A record file as a PO template, for the tools translators use: one entry
// a record that has a text, its number as the context, its text as a
// listing shows it as the source, and an empty translation.
#pragma once

#include "../host/code_page.h"
#include "../host/text_stream.h"

// Writes the header entry: UTF-8, the code page, the record file and its
// number of records.
void po_write_header(TextOutput& out, const char* record_name, int code_page, int records);

// Writes the entry of record `number` of type `type` whose listing shows
// `text` (code-page bytes), from the prompt file `prompt_file` where that
// is not nullptr. False, and nothing written, if a byte of it has no
// character in the code page.
bool po_write_entry(TextOutput& out, CodePage& page, int number, char type, const char* text,
                    const char* prompt_file);
