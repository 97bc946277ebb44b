// Texts from a listing or a record file shown on the console.
#pragma once

#include "../host/code_page.h"
#include "../shared/record_format.h"

#include <cstddef>

// Room for a text of a line's length as console_text shows it: a byte may
// show as "U+XXXXX".
constexpr std::size_t CONSOLE_TEXT_SIZE = 7 * LINE_BUFFER_SIZE + 1;

// `text` as the console shows it, into `out` (`size` bytes): with a code
// page the text is in UTF-8, as the listing is (a byte the code page has
// no character for shows as "?"), whether or not the output is a terminal.
// On a terminal a control character would act instead of showing, so it
// shows as "?", and a character that shows nothing or reorders the rest of
// the line (a format character such as U+202E) shows as its code point,
// "U+202E". Returns `out`.
const char* console_text(CodePage& page, const char* text, char* out, std::size_t size);

// True for a character that shows nothing, or changes how the rest of a
// line shows: Unicode's format characters (the bidirectional controls
// among them), the line and paragraph separators, fillers and variation
// selectors.
bool invisible_character(long code_point);

// Says that line `line_number` is not UTF-8 and is skipped.
void print_invalid_utf8(long line_number);

// Says which character of line `line_number` code page (or table) `page`
// has no byte for, and that the line is skipped. A control character, or
// an invisible one, shows as "?": its code point names it.
void print_refused(const Refused& refused, const CodePage& page, long line_number);

// Says which characters of the `n` bytes of valid UTF-8 of line
// `line_number` the code page has no byte for, each as print_refused
// does, and how many there are in `count`; returns the text's length in
// code-page bytes, those characters included.
std::size_t print_each_refused(CodePage& page, const char* in, std::size_t n, long line_number, std::size_t& count);

// Converts the `n` bytes of UTF-8 of line `line_number` into code-page
// bytes in `out` (`size` bytes, `length` of them), as code_page_from_utf8
// does, and where it cannot says why: "Invalid UTF-8 in line #..." for
// bytes that are not UTF-8; for characters the code page has no byte for,
// `prefix` (a PO entry's "Record #12: ", or "") and the first of them, or
// with `every` each of them. With `every`, `length` is then the text's
// length in code-page bytes, those characters included, for a caller to
// say whether it is also too long. Returns the conversion's result.
FromUtf8 convert_from_utf8(CodePage& page, const char* in, std::size_t n, char* out, std::size_t size,
                           std::size_t& length, long line_number, const char* prefix, bool every);

// What a text too long for its line is, for the message that skips it,
// into `out` (`size` bytes): "record #12: 262 code-page bytes; at most 249
// fit a prompt file, 77 stay in the record", for a text of `length`
// code-page bytes for record `number` (with `at_least`, "at least 262").
// Returns `out`.
const char* describe_too_long(int number, long length, bool at_least, char* out, std::size_t size);
