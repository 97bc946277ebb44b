// Prompt references ("%" and a prompt file's name) and prompt file names.
#pragma once

#include <cstddef>

// Builds "%<dir>\prm<number>." into `out`; false if it does not fit.
bool build_prompt_reference(const char* dir, int number, char* out, std::size_t size);

// Builds "<dir>\prm<number>." into `out`; false if it does not fit.
bool build_prompt_file_name(const char* dir, int number, char* out, std::size_t size);

// True if `text` starts with "%" and contains "\prm" in any case.
bool is_prompt_reference(const char* text);

