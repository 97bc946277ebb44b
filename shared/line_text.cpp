#include "line_text.h"

#include <cstring>

void trim_trailing_blanks(char* text)
{
    std::size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = '\0';
}
