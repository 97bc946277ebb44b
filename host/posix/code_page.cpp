// Code pages through iconv, named "CP437" and so on, and Unicode's composed
// form through utf8proc. Without //TRANSLIT iconv refuses what it cannot
// convert exactly.
#include "../code_page.h"

#include <iconv.h>
#include <utf8proc.h>

#include <cerrno>
#include <cstdio>
#include <cstring>


namespace {

const iconv_t NONE = reinterpret_cast<iconv_t>(-1);

iconv_t handle(void* p)
{
    return static_cast<iconv_t>(p);
}

// Converts all of `in`; the length written, or -1 with errno from iconv.
// A converter that holds a character back to compose it with the next
// (glibc's CP1255) gives it up at the end.
long convert(void* cd, const char* in, std::size_t n, char* out, std::size_t size)
{
    iconv(handle(cd), nullptr, nullptr, nullptr, nullptr);
    char* from = const_cast<char*>(in);
    char* to = out;
    std::size_t left = n, room = size;
    if (iconv(handle(cd), &from, &left, &to, &room) == static_cast<std::size_t>(-1) ||
        iconv(handle(cd), nullptr, nullptr, &to, &room) == static_cast<std::size_t>(-1))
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

bool host_code_page_open(CodePage& page, int number)
{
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

long host_to_utf8(CodePage& page, const char* in, std::size_t n, char* out, std::size_t size)
{
    return convert(page.to_utf8, in, n, out, size);
}

long host_from_utf8(CodePage& page, const char* in, std::size_t n, char* out, std::size_t size)
{
    long got = convert(page.from_utf8, in, n, out, size);
    if (got < 0)
        return errno == E2BIG ? -2 : -1;
    return got;
}

long host_compose_utf8(const char* in, std::size_t n, char* out, std::size_t size)
{
    // Decomposed, composed and encoded again within one buffer of code
    // points, with no allocation; a line has at most a few hundred.
    utf8proc_int32_t points[1024];
    const utf8proc_option_t options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);
    utf8proc_ssize_t count = utf8proc_decompose(reinterpret_cast<const utf8proc_uint8_t*>(in),
                                                static_cast<utf8proc_ssize_t>(n), points, 1024, options);
    if (count < 0 || count > 1024)
        return -1;
    count = utf8proc_normalize_utf32(points, count, options);
    if (count < 0)
        return -1;
    std::size_t length = 0;
    for (utf8proc_ssize_t i = 0; i < count; ++i) {
        utf8proc_uint8_t bytes[4];
        utf8proc_ssize_t k = utf8proc_encode_char(points[i], bytes);
        if (length + static_cast<std::size_t>(k) > size)
            return -1;
        std::memcpy(out + length, bytes, static_cast<std::size_t>(k));
        length += static_cast<std::size_t>(k);
    }
    return static_cast<long>(length);
}

Charset::~Charset()
{
    if (handle)
        iconv_close(static_cast<iconv_t>(handle));
}

bool charset_open(Charset& charset, const char* name)
{
    if (charset_is_utf8(name))
        return true;
    iconv_t cd = iconv_open("UTF-8", name);
    if (cd == NONE)
        return false;
    charset.utf8 = false;
    charset.handle = cd;
    return true;
}

long charset_to_utf8(Charset& charset, const char* in, std::size_t n, char* out, std::size_t size)
{
    if (charset.utf8) {
        if (n > size)
            return -1;
        std::memcpy(out, in, n);
        return static_cast<long>(n);
    }
    return convert(charset.handle, in, n, out, size);
}
