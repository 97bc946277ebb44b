// Code pages through the Windows calls: best-fit mapping off and the
// default character checked, so that a conversion is exact or refused.
#include "../code_page.h"

#include "../ascii_case.h"

#include <windows.h>

#include <cstring>
#include <string.h>


namespace {

// Size of each conversion buffer here, in UTF-16 units or, for the way back, in bytes. A text that
// needs more makes the system call fail, so it is refused rather than cut.
constexpr int WIDE_SIZE = 2048;

// True if one of the `n` characters is a C1 control: where a DOS code page
// leaves a byte out (869's 0x80 to 0x85), Windows gives it the control of
// the same number, which no published table of these pages has, and which
// the POSIX host has no byte for.
bool any_c1_control(const wchar_t* wide, int n)
{
    for (int i = 0; i < n; ++i)
        if (wide[i] >= 0x80 && wide[i] <= 0x9F)
            return true;
    return false;
}

} // namespace

CodePage::~CodePage() = default;

bool host_code_page_open(CodePage& page, int number)
{
    CPINFO info;
    if (!IsValidCodePage(static_cast<UINT>(number)) || !GetCPInfo(static_cast<UINT>(number), &info) ||
        info.MaxCharSize != 1)
        return false;
    page.number = number;
    return true;
}

long host_to_utf8(CodePage& page, const char* in, std::size_t n, char* out, std::size_t size)
{
    if (n == 0)
        return 0;
    wchar_t wide[WIDE_SIZE];
    int w = MultiByteToWideChar(static_cast<UINT>(page.number), MB_ERR_INVALID_CHARS, in, static_cast<int>(n),
                                wide, WIDE_SIZE);
    if (w <= 0 || any_c1_control(wide, w))
        return -1;
    // A byte the code page does not define comes back as U+FFFD or unchanged
    // as a private character: check that it converts back to itself.
    char back[WIDE_SIZE];
    BOOL lossy = FALSE;
    int b = WideCharToMultiByte(static_cast<UINT>(page.number), WC_NO_BEST_FIT_CHARS, wide, w, back, WIDE_SIZE,
                                nullptr, &lossy);
    if (b != static_cast<int>(n) || lossy || memcmp(back, in, n) != 0)
        return -1;
    int u = WideCharToMultiByte(CP_UTF8, 0, wide, w, out, static_cast<int>(size), nullptr, nullptr);
    return u > 0 ? u : -1;
}

long host_from_utf8(CodePage& page, const char* in, std::size_t n, char* out, std::size_t size)
{
    if (n == 0)
        return 0;
    wchar_t wide[WIDE_SIZE];
    int w = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in, static_cast<int>(n), wide, WIDE_SIZE);
    if (w <= 0)
        return -2;
    if (any_c1_control(wide, w))
        return -1;
    BOOL lossy = FALSE;
    int b = WideCharToMultiByte(static_cast<UINT>(page.number), WC_NO_BEST_FIT_CHARS, wide, w, out,
                                static_cast<int>(size), nullptr, &lossy);
    if (b <= 0)
        return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? -2 : -1;
    return lossy ? -1 : b;
}

long host_compose_utf8(const char* in, std::size_t n, char* out, std::size_t size)
{
    if (n == 0)
        return 0;
    wchar_t wide[WIDE_SIZE], composed[WIDE_SIZE];
    int w = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in, static_cast<int>(n), wide, WIDE_SIZE);
    if (w <= 0)
        return -1;
    // Composing can shorten the text: 43 CC 8C (C and a combining caron) is two units in wide, one
    // in composed, and leaves as C4 8C.
    int c = NormalizeString(NormalizationC, wide, w, composed, WIDE_SIZE);
    if (c <= 0)
        return -1;
    int u = WideCharToMultiByte(CP_UTF8, 0, composed, c, out, static_cast<int>(size), nullptr, nullptr);
    return u > 0 ? u : -1;
}

Charset::~Charset() = default;

// Names such as "CP1252", "windows-1252" or "ISO-8859-1": the system
// converts by number.
bool charset_open(Charset& charset, const char* name)
{
    if (charset_is_utf8(name))
        return true;
    // ISO-8859-N is Windows code page 28590 + N.
    const char* digits = name;
    int base = 0;
    if (same_ignoring_case(name, "CP", 2)) {
        digits = name + 2;
    } else if (same_ignoring_case(name, "windows-", 8)) {
        digits = name + 8;
    } else if (same_ignoring_case(name, "ISO-8859-", 9)) {
        digits = name + 9;
        base = 28590;
    } else if (std::strlen(name) == 6 && same_ignoring_case(name, "latin1", 6)) {
        digits = "1";
        base = 28590;
    }
    int number = 0;
    const char* p = digits;
    for (; *p >= '0' && *p <= '9' && number < 100000; ++p)
        number = number * 10 + (*p - '0');
    number += base;
    if (p == digits || *p || !IsValidCodePage(static_cast<UINT>(number)))
        return false;
    charset.utf8 = false;
    charset.number = number;
    return true;
}

long charset_to_utf8(Charset& charset, const char* in, std::size_t n, char* out, std::size_t size)
{
    if (charset.utf8) {
        if (n > size)
            return -1;
        memcpy(out, in, n);
        return static_cast<long>(n);
    }
    if (n == 0)
        return 0;
    wchar_t wide[WIDE_SIZE];
    int w = MultiByteToWideChar(static_cast<UINT>(charset.number), MB_ERR_INVALID_CHARS, in, static_cast<int>(n),
                                wide, WIDE_SIZE);
    if (w <= 0)
        return -1;
    int u = WideCharToMultiByte(CP_UTF8, 0, wide, w, out, static_cast<int>(size), nullptr, nullptr);
    return u > 0 ? u : -1;
}
