#include "prompt_file.h"

#include "../host/dos_name.h"
#include "../host/text_stream.h"
#include "prompt_reference.h"
#include "record_format.h"

#include <cstring>

bool prompt_text_shown(const char* content, std::size_t n)
{
    // An empty file, or 255 bytes and more, leave the reference, so the
    // assembler stores it again unchanged. So do a line break, a carriage
    // return and a Ctrl-Z: text mode would end the text there or drop it,
    // and the assembler would write the file back without them; and a zero
    // byte, which would end the text.
    if (n == 0 || n >= MAX_LINE_LENGTH)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (content[i] == '\n' || content[i] == '\r' || content[i] == '\x1A' || content[i] == '\0')
            return false;
    // A text that is itself a reference would be stored as one, and its
    // record would then show another file's text.
    char text[LINE_BUFFER_SIZE];
    std::memcpy(text, content, n);
    text[n] = '\0';
    return !is_prompt_reference(text);
}

bool read_prompt_text(const char* name, char* work)
{
    char path[HOST_PATH_SIZE];
    if (!map_dos_name(name, path, sizeof path))
        return false;
    long n = text_file_read_small(path, work, LINE_BUFFER_SIZE);
    return n >= 0 && prompt_text_shown(work, static_cast<std::size_t>(n));
}
