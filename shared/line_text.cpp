#include "line_text.h"

#include <cstring>

void strip_line_end(char* text)
{
    std::size_t n = std::strlen(text);
    if (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
        text[n - 1] = '\0';
}

void trim_trailing_blanks(char* text)
{
    std::size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = '\0';
}
