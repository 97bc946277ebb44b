// Console messages that both programs print.
#pragma once

// Holds console_print formats; each takes exactly one string and ends its own line.
constexpr const char MSG_COULD_NOT_OPEN[] = "Could not open file: %s\n";
constexpr const char MSG_COULD_NOT_READ[] = "Could not read file: %s\n";
constexpr const char MSG_COULD_NOT_WRITE[] = "Could not write file: %s\n";
constexpr const char MSG_SAME_FILE[] = "Same file given twice: %s\n";
// Filled with the argument's label, as the name itself is empty.
constexpr const char MSG_EMPTY_NAME[] = "Empty name given for %s\n";
constexpr const char MSG_NOT_CONFIRMED[] = "Written, not confirmed on disk: %s\n";
