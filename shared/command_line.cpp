#include "command_line.h"

#include <cstring>

void print_usage(const char* usage, const char* example)
{
    console_write(usage, std::strlen(usage));
    console_write(example, std::strlen(example));
}
