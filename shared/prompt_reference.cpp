#include "prompt_reference.h"

#include "line_text.h"
#include "record_format.h"

#include <charconv>
#include <cstring>

namespace {

// Writes `lead`, `dir`, "\\prm", `number` and "." into `out` as snprintf
// would (cut to size - 1 bytes and a zero byte); false if they do not fit.
// Built by hand: a run builds a name for every long text, some twice.
bool build_name(const char* lead, const char* dir, int number, char* out, std::size_t size)
{
    char digits[16];
    const std::size_t n_digits = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
    const std::size_t n_lead = std::strlen(lead), n_dir = std::strlen(dir);
    const std::size_t total = n_lead + n_dir + 4 + n_digits + 1;
    if (size == 0)
        return false;
    std::size_t at = 0;
    auto put = [&](const char* s, std::size_t n) {
        const std::size_t room = size - 1 - at;
        const std::size_t k = n < room ? n : room;
        std::memcpy(out + at, s, k);
        at += k;
    };
    put(lead, n_lead);
    put(dir, n_dir);
    put("\\prm", 4);
    put(digits, n_digits);
    put(".", 1);
    out[at] = '\0';
    return total < size;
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
    return build_name("%", dir, number, out, size);
}

bool build_prompt_file_name(const char* dir, int number, char* out, std::size_t size)
{
    return build_name("", dir, number, out, size);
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
