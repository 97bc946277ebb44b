/*
 * Draws a title in a three-line box on the console: top rule, title row, bottom rule, each ended
 * by a line feed. The corners and lines go out through console_box_char, the text through
 * console_write.
 */
#include "banner.h"

#include "../host/console.h"

#include <cstring>

namespace {

constexpr int BOX_WIDTH = 53;

// Box characters in code page 437, as the target system's console draws them.
constexpr unsigned char TOP_LEFT = 0xDA, HORIZONTAL = 0xC4, TOP_RIGHT = 0xBF;
constexpr unsigned char VERTICAL = 0xB3, BOTTOM_LEFT = 0xC0, BOTTOM_RIGHT = 0xD9;

void rule(unsigned char left, unsigned char right)
{
    console_box_char(left);
    console_box_char(HORIZONTAL, BOX_WIDTH);
    console_box_char(right);
    console_write("\n", 1);
}

} // namespace

void print_banner(const char* title)
{
    rule(TOP_LEFT, TOP_RIGHT);
    console_box_char(VERTICAL);
    console_write(" ", 1);
    std::size_t n = std::strlen(title);
    console_write(title, n);
    constexpr char BLANKS[BOX_WIDTH + 1] = "                                                     ";
    // A 10-byte title gets 42 blanks: 1 + 10 + 42 = 53. From 52 bytes on there are none.
    if (n + 1 < BOX_WIDTH)
        console_write(BLANKS, BOX_WIDTH - 1 - n);
    console_box_char(VERTICAL);
    console_write("\n", 1);
    rule(BOTTOM_LEFT, BOTTOM_RIGHT);
}
