// Text files in the target system's text mode.
//
// Reading drops every carriage return and ends the input at a Ctrl-Z byte;
// writing turns each line feed into carriage return plus line feed.
#pragma once

#include "output_file.h"

#include <cstddef>

constexpr std::size_t TEXT_BUFFER_SIZE = 8192;

struct TextInput {
    int fd = -1;
    unsigned char buf[TEXT_BUFFER_SIZE];
    std::size_t pos = 0;
    std::size_t len = 0;
    bool at_end = false;  // a read found the end of the input (or a Ctrl-Z)
    bool failed = false;  // a read failed
    bool ctrl_z = false;  // the input was ended by a Ctrl-Z byte
    bool dropped_cr = false; // a carriage return was dropped

    TextInput() = default;
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;
    ~TextInput();
};

// Opens a host path for reading; false if it cannot be opened or is a directory.
bool text_open(TextInput& in, const char* path);

// Starts reading again from the first byte; false where the input cannot
// go back (a pipe), and then it reads on where it was.
bool text_rewind(TextInput& in);

// Opens a regular file for reading without waiting; false for anything
// else (a FIFO, a device, a directory).
bool text_open_regular(TextInput& in, const char* path);

// Reads one physical line, up to its line feed or the end of the input:
// stores at most size - 1 of its characters (without the line feed) and a
// zero byte, and skips the rest. Returns the length of the whole line, so
// a result above size - 1 tells the line was too long; -1 when nothing
// more could be read, or when a read failed before the line ended.
long text_read_physical_line(TextInput& in, char* line, std::size_t size);

// As text_read_physical_line, but the line's bytes as they are: carriage
// returns and Ctrl-Z are kept (a PO file is read so, as gettext reads it).
long text_read_raw_line(TextInput& in, char* line, std::size_t size);

// After a Ctrl-Z ended the input: true if nothing but line ends
// (carriage returns and line feeds) follows it in the file.
bool text_only_line_ends_follow(TextInput& in);

struct TextOutput {
    OutputFile file;
    bool dos_lines = true;    // a line feed is written as CR LF
    char buf[TEXT_BUFFER_SIZE];
    std::size_t len = 0;
    bool failed = false;
};

// Starts writing a host path (see output_create); false if it cannot be created.
bool text_create(TextOutput& out, const char* path, const OutputRules& rules = {});

// Writes `n` bytes, line feeds as CR LF where dos_lines says so. A failure
// sets `failed`, now or later.
void text_write(TextOutput& out, const char* data, std::size_t n);

// Flushes, closes and puts the file in place (see output_commit).
Placed text_commit(TextOutput& out);

// Writes out what is buffered, leaving the file open and unplaced (for a
// FileBatch); false if any write failed.
bool text_finish(TextOutput& out);

enum class Holds { Yes, No, Unknown };

// Whether `path` names a regular file (not a link) that holds exactly the
// `n` bytes of `text` (a text with a line feed is never taken as held):
// Unknown where it could not be opened for want of a descriptor.
Holds text_file_holds(const char* path, const char* text, std::size_t n);

// text_file_holds, and in the same open what the file holds, as
// text_file_read_small(path, out, size) would read it, with its length in
// `length`; -2 there where it was not opened (a text with a line feed, a
// link, no such file, no descriptor).
Holds text_file_holds_read(const char* path, const char* text, std::size_t n, char* out, std::size_t size,
                           long& length);

// Reads a regular file of at most size - 1 bytes whole into `out`,
// zero-terminated, never waiting (a FIFO is refused); its length, or -1
// where there is no such file, it is longer, or a read failed.
long text_file_read_small(const char* path, char* out, std::size_t size);

enum class SmallFileFault { Missing, TooLong, Unreadable };

// Why text_file_read_small(path, out, size) read nothing: no file there
// (nor a link to one), a regular file of `size` bytes or more, or
// something it cannot read (not a regular file, no permission).
SmallFileFault text_file_small_fault(const char* path, std::size_t size);
