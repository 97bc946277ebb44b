/*
 * Writes usage texts unformatted, and checks names in order.
 */
#include "command_line.h"

#include <cstring>

void print_usage(const char* usage, const char* example)
{
    console_write(usage, std::strlen(usage));
    console_write(example, std::strlen(example));
}

bool names_given(char* const* names, const char* const* labels, int count)
{
    // A count of zero passes; labels[i] must belong to names[i].
    for (int i = 0; i < count; ++i) {
        if (names[i][0] == '\0') {
            console_print(MSG_EMPTY_NAME, labels[i]);
            return false;
        }
    }
    return true;
}
