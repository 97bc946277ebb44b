// Reading a prompt file's text, as a listing shows it.
#pragma once

#include <cstddef>

// What keeps a prompt file's text out of a listing, which then shows the
// reference itself.
enum class PromptFault {
    None,        // the text is shown
    Missing,     // no such file
    Unreadable,  // not a regular file, or it cannot be read
    Empty,
    TooLong,     // longer than a listing line carries
    LineBreak,   // a line feed or a carriage return
    CtrlZ,
    ZeroByte,
    Reference,   // the text is a prompt reference itself
};

// Whether the `n` bytes a prompt file holds are a text a listing can
// carry in place of its reference, one unbroken line of 1 to 254 bytes
// (None), or what keeps them out.
PromptFault prompt_text_fault(const char* content, std::size_t n);

// True if prompt_text_fault finds nothing.
bool prompt_text_shown(const char* content, std::size_t n);

// Reads the text of the prompt file that the DOS name `name` names into
// `work` (LINE_BUFFER_SIZE bytes): true only for a text prompt_text_shown.
bool read_prompt_text(const char* name, char* work);
