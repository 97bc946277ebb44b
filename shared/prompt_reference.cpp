#include "prompt_reference.h"

#include "record_format.h"

#include <cstdio>
#include <cstring>

namespace {

bool fits(int n, std::size_t size)
{
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool build_prompt_reference(const char* dir, int number, char* out, std::size_t size)
{
    return fits(std::snprintf(out, size, "%%%s\\prm%d.", dir, number), size);
}

bool build_prompt_file_name(const char* dir, int number, char* out, std::size_t size)
{
    return fits(std::snprintf(out, size, "%s\\prm%d.", dir, number), size);
}

bool is_prompt_reference(const char* text)
{
    if (text[0] != '%')
        return false;
    for (const char* p = text; *p; ++p)
        if (p[0] == '\\' && lower_ascii(p[1]) == 'p' && lower_ascii(p[2]) == 'r' && lower_ascii(p[3]) == 'm')
            return true;
    return false;
}

int prompt_reference_number(const char* dir, const char* text)
{
    const std::size_t n = std::strlen(dir);
    if (text[0] != '%' || std::strncmp(text + 1, dir, n) != 0 || std::strncmp(text + 1 + n, "\\prm", 4) != 0)
        return 0;
    int number = 0;
    for (const char* p = text + 1 + n + 4; *p >= '0' && *p <= '9' && number <= MAX_RECORD_NUMBER; ++p)
        number = number * 10 + (*p - '0');
    if (number < 1 || number > MAX_RECORD_NUMBER)
        return 0;
    // Only the one spelling: no leading zeros, the dot, nothing after it.
    char built[RECORD_SIZE];
    return build_prompt_reference(dir, number, built, sizeof built) && std::strcmp(built, text) == 0 ? number : 0;
}
