#include "listing_text.h"

#include "line_text.h"
#include "prompt_file.h"
#include "prompt_reference.h"
#include "record_format.h"

#include <cstdio>
#include <cstring>

void field_text(const char* field, char* text)
{
    std::memcpy(text, field, TEXT_FIELD_SIZE - 1);
    text[TEXT_FIELD_SIZE - 1] = '\0';
    trim_trailing_blanks(text);
}

std::size_t listing_text_limit(int number)
{
    // "%3d %c %s": the number, a blank, the type, a blank, the text.
    int digits = std::snprintf(nullptr, 0, "%3d", number);
    return MAX_LINE_LENGTH - 3 - static_cast<std::size_t>(digits);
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
