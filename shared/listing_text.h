// What a listing shows for a record: both programs agree on it, zeldisas
// when it writes a line and zelasm when it says what a record held.
#pragma once

#include "prompt_file.h"

#include <cstddef>

// The text of a text field (TEXT_FIELD_SIZE bytes) as a listing shows it,
// into `text` (TEXT_FIELD_SIZE bytes): its first 78 bytes (the 79th is
// never shown), up to a zero byte, without trailing blanks.
void field_text(const char* field, char* text);

// The longest text a listing line for record `number` carries whole, in
// code-page bytes: the line is at most MAX_LINE_LENGTH characters, 249 of
// them the text's (248 from record 1000 on, whose number takes a column more).
std::size_t listing_text_limit(int number);

// True if a listing line for record `number` carries a text of `length`
// bytes whole: listing_text_limit(number) at most.
bool listing_line_fits(int number, std::size_t length);

// True if the line for record `number` shows, in place of the reference,
// the `n` bytes a prompt file holds (n < 0: no file a text fits in).
bool listing_shows_prompt(int number, const char* content, long n);

// What the line for record `number` shows for `text` (a field_text): the
// text of the prompt file it refers to, where the file holds one a line
// can carry (read into `work`, LINE_BUFFER_SIZE bytes), else `text` itself.
const char* listing_text(int number, const char* text, char* work);

// Why the line for record `number` shows `text` itself, a prompt reference
// that listing_text gave back: what keeps its file's text out (reading the
// file again into `work`, LINE_BUFFER_SIZE bytes); never None.
PromptFault listing_prompt_fault(int number, const char* text, char* work);
