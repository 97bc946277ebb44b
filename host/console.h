// The console: standard output and standard error of this host.
#pragma once

#include <cstddef>

// Writes bytes to standard output as they are. Output is buffered; on a
// terminal it is flushed at each line feed and a few times a second, so a
// progress count ending in a carriage return still moves.
void console_write(const char* data, std::size_t n);

// True if standard output is a terminal.
bool console_is_terminal();

// printf-style console_write, for the directives %s, %.*s, %d, %ld and %%.
void console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes one of the banner's code page 437 box characters (0xDA, 0xC4,
// 0xBF, 0xB3, 0xC0, 0xD9) `count` times, as the host terminal shows it:
// UTF-8.
void console_box_char(unsigned char cp437, int count = 1);

// Flushes standard output; false if anything written to it was lost.
bool console_flush();

// Writes a message to standard error, unbuffered.
void console_error(const char* message);
