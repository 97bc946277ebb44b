// Prompt references ("%" and a prompt file's name) and prompt file names.
#pragma once

#include <cstddef>

// Builds "%<dir>\prm<number>." into `out`; false if it does not fit.
bool build_prompt_reference(const char* dir, int number, char* out, std::size_t size);

// Builds "<dir>\prm<number>." into `out`; false if it does not fit.
bool build_prompt_file_name(const char* dir, int number, char* out, std::size_t size);

// True if `text` starts with "%" and contains "\prm" in any case.
bool is_prompt_reference(const char* text);

// The number the digits after the last "\prm" (in any case) of `text`
// give: the prompt file a reference names. 0 where there is no "\prm", or
// its number is not a record number (1 to MAX_RECORD_NUMBER).
int prompt_reference_number(const char* text);

