// Reading a prompt file's text, as a listing shows it.
#pragma once

// Reads the text of the prompt file that the DOS name `name` names into
// `work` (LINE_BUFFER_SIZE bytes): true only for a single unbroken line
// that a listing can carry in place of its reference.
bool read_prompt_text(const char* name, char* work);
