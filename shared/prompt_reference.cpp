#include "prompt_reference.h"

#include <cstdio>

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
