#include "listing_text.h"

#include "../host/dos_name.h"
#include "../host/text_stream.h"
#include "prompt_file.h"
#include "prompt_reference.h"
#include "record_format.h"

#include <cstdint>
#include <cstring>

void field_text(const char* field, char* text)
{
    const std::size_t most = TEXT_FIELD_SIZE - 1;
    const void* zero = std::memchr(field, '\0', most);
    std::size_t n = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : most;
    // Most fields end in a run of blanks: passed over eight at a time.
    constexpr std::uint64_t BLANKS = 0x2020202020202020u;
    std::uint64_t word;
    while (n >= 8 && (std::memcpy(&word, field + n - 8, 8), word == BLANKS))
        n -= 8;
    while (n > 0 && field[n - 1] == ' ')
        --n;
    std::memcpy(text, field, n);
    text[n] = '\0';
}

std::size_t listing_text_limit(int number)
{
    // "%3d %c %s": the number, a blank, the type, a blank, the text.
    std::size_t digits = 1;
    for (int rest = number / 10; rest > 0; rest /= 10)
        ++digits;
    return MAX_LINE_LENGTH - (digits > 3 ? digits : 3) - 3;
}

bool listing_line_fits(int number, std::size_t length)
{
    return length <= listing_text_limit(number);
}

bool listing_shows_prompt(int number, const char* content, long n)
{
    return n >= 0 && prompt_text_shown(content, static_cast<std::size_t>(n)) &&
           listing_line_fits(number, static_cast<std::size_t>(n));
}

const char* listing_text(int number, const char* text, char* work)
{
    if (is_prompt_reference(text) && read_prompt_text(text + 1, work) && listing_line_fits(number, std::strlen(work)))
        return work;
    return text;
}

PromptFault listing_prompt_fault(int number, const char* text, char* work)
{
    char path[HOST_PATH_SIZE];
    if (!map_dos_name(text + 1, path, sizeof path))
        return PromptFault::Unreadable;
    const long n = text_file_read_small(path, work, LINE_BUFFER_SIZE);
    if (n < 0) {
        const SmallFileFault fault = text_file_small_fault(path, LINE_BUFFER_SIZE);
        return fault == SmallFileFault::Missing   ? PromptFault::Missing
               : fault == SmallFileFault::TooLong ? PromptFault::TooLong
                                                  : PromptFault::Unreadable;
    }
    const PromptFault fault = prompt_text_fault(work, static_cast<std::size_t>(n));
    if (fault != PromptFault::None)
        return fault;
    // A text that fits no line; or else the file changed since the first
    // reading, and what it held then is not known.
    return listing_line_fits(number, static_cast<std::size_t>(n)) ? PromptFault::Unreadable : PromptFault::TooLong;
}
