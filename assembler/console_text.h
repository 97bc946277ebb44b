// Texts from a listing or a record file shown on the console.
#pragma once

#include "../host/code_page.h"

#include <cstddef>

// `text` as the console shows it, into `out` (`size` bytes): on a terminal
// a control byte would act instead of showing, so it shows as "?"; with a
// code page the text is in UTF-8, as the listing is (a byte the code page
// has no character for shows as "?"). Returns `out`.
const char* console_text(CodePage& page, const char* text, char* out, std::size_t size);

// Says that line `line_number` is not UTF-8 and is skipped.
void print_invalid_utf8(long line_number);

// Says which character of line `line_number` code page (or table) `page`
// has no byte for, and that the line is skipped. A control character
// shows as "?".
void print_refused(const Refused& refused, const CodePage& page, long line_number);
