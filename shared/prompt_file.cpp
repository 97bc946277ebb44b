#include "prompt_file.h"

#include "../host/dos_name.h"
#include "../host/text_stream.h"
#include "line_text.h"
#include "prompt_reference.h"
#include "record_format.h"

#include <cstring>

bool read_prompt_text(const char* name, char* work)
{
    char path[HOST_PATH_SIZE];
    TextInput in;
    if (!map_dos_name(name, path, sizeof path) || !text_open_regular(in, path))
        return false;
    long got = text_read_line(in, work, LINE_BUFFER_SIZE);
    // An empty file, a line break, 255 characters or more, or a read error
    // leave the reference, so the assembler stores it again unchanged. So
    // do a carriage return and a Ctrl-Z: text mode would drop the one and
    // end the text at the other, and the assembler would write the file
    // back without them.
    if (got < 0 || !in.at_end || in.failed || in.dropped_cr || in.ctrl_z)
        return false;
    // A zero byte would end the text there and lose the rest.
    if (std::memchr(work, '\0', static_cast<std::size_t>(got)))
        return false;
    strip_line_end(work);
    // A text that is itself a reference would be stored as one, and its
    // record would then show another file's text.
    return !is_prompt_reference(work);
}
