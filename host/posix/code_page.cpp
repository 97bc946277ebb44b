// Code pages through iconv, named "CP437" and so on. Without //TRANSLIT
// iconv refuses what it cannot convert exactly.
#include "../code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>


namespace {

const iconv_t NONE = reinterpret_cast<iconv_t>(-1);

iconv_t handle(void* p)
{
    return static_cast<iconv_t>(p);
}

// Converts all of `in`; the length written, or -1 with errno from iconv.
long convert(void* cd, const char* in, std::size_t n, char* out, std::size_t size)
{
    iconv(handle(cd), nullptr, nullptr, nullptr, nullptr);
    char* from = const_cast<char*>(in);
    char* to = out;
    std::size_t left = n, room = size;
    if (iconv(handle(cd), &from, &left, &to, &room) == static_cast<std::size_t>(-1))
        return -1;
    return static_cast<long>(size - room);
}

} // namespace

CodePage::~CodePage()
{
    if (to_utf8)
        iconv_close(handle(to_utf8));
    if (from_utf8)
        iconv_close(handle(from_utf8));
}

bool code_page_open(CodePage& page, int number)
{
    if (!code_page_candidate(number))
        return false;
    char name[16];
    std::snprintf(name, sizeof name, "CP%d", number);
    iconv_t to = iconv_open("UTF-8", name);
    if (to == NONE)
        return false;
    iconv_t from = iconv_open(name, "UTF-8");
    if (from == NONE) {
        iconv_close(to);
        return false;
    }
    // A page opened again (the option given twice) lets go of the old one.
    if (page.to_utf8)
        iconv_close(handle(page.to_utf8));
    if (page.from_utf8)
        iconv_close(handle(page.from_utf8));
    page.number = number;
    page.to_utf8 = to;
    page.from_utf8 = from;
    return true;
}

long code_page_to_utf8(CodePage& page, const char* in, std::size_t n, char* out, std::size_t size)
{
    return convert(page.to_utf8, in, n, out, size);
}

FromUtf8 code_page_from_utf8(CodePage& page, const char* in, std::size_t n, char* out, std::size_t size,
                             std::size_t& out_n)
{
    if (!utf8_valid(reinterpret_cast<const unsigned char*>(in), n))
        return FromUtf8::Invalid;
    long got = convert(page.from_utf8, in, n, out, size);
    if (got < 0)
        return errno == E2BIG ? FromUtf8::TooLong : FromUtf8::NotInCodePage;
    out_n = static_cast<std::size_t>(got);
    return FromUtf8::Ok;
}
