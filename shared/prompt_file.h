// Reading a prompt file's text, as a listing shows it.
#pragma once

#include <cstddef>

// True if the `n` bytes a prompt file holds are a text a listing can carry
// in place of its reference: one unbroken line of 1 to 254 bytes.
bool prompt_text_shown(const char* content, std::size_t n);

// Reads the text of the prompt file that the DOS name `name` names into
// `work` (LINE_BUFFER_SIZE bytes): true only for a text prompt_text_shown.
bool read_prompt_text(const char* name, char* work);
