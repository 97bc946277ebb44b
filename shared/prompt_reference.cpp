#include "prompt_reference.h"

#include "line_text.h"
#include "record_format.h"

#include <cstdio>
#include <cstring>

namespace {

bool fits(int n, std::size_t size)
{
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

// What follows the last "\prm" of `text`, in any case; null if none.
const char* after_last_prm(const char* text)
{
    const char* after = nullptr;
    for (const char* p = text; *p; ++p)
        if (p[0] == '\\' && lower_ascii(p[1]) == 'p' && lower_ascii(p[2]) == 'r' && lower_ascii(p[3]) == 'm')
            after = p + 4;
    return after;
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
    return text[0] == '%' && after_last_prm(text);
}

int prompt_reference_number(const char* text)
{
    const char* digits = after_last_prm(text);
    int number = 0;
    if (digits)
        read_record_number(digits, std::strlen(digits), number);
    return number <= MAX_RECORD_NUMBER ? number : 0;
}
