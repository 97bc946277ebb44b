#include "prompt_file.h"

#include "../host/dos_name.h"
#include "../host/text_stream.h"
#include "prompt_reference.h"
#include "record_format.h"

#include <cstring>

PromptFault prompt_text_fault(const char* content, std::size_t n)
{
    // An empty file, or 255 bytes and more, leave the reference, so the
    // assembler stores it again unchanged. So do a line break, a carriage
    // return and a Ctrl-Z: text mode would end the text there or drop it,
    // and the assembler would write the file back without them; and a zero
    // byte, which would end the text.
    if (n == 0)
        return PromptFault::Empty;
    if (n >= MAX_LINE_LENGTH)
        return PromptFault::TooLong;
    for (std::size_t i = 0; i < n; ++i)
        switch (content[i]) {
        case '\n':
        case '\r':
            return PromptFault::LineBreak;
        case '\x1A':
            return PromptFault::CtrlZ;
        case '\0':
            return PromptFault::ZeroByte;
        default:
            break;
        }
    // A text that is itself a reference would be stored as one, and its
    // record would then show another file's text.
    char text[LINE_BUFFER_SIZE];
    std::memcpy(text, content, n);
    text[n] = '\0';
    return is_prompt_reference(text) ? PromptFault::Reference : PromptFault::None;
}

bool prompt_text_shown(const char* content, std::size_t n)
{
    return prompt_text_fault(content, n) == PromptFault::None;
}

bool read_prompt_text(const char* name, char* work)
{
    char path[HOST_PATH_SIZE];
    if (!map_dos_name(name, path, sizeof path))
        return false;
    long n = text_file_read_small(path, work, LINE_BUFFER_SIZE);
    return n >= 0 && prompt_text_shown(work, static_cast<std::size_t>(n));
}
