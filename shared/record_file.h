// A record's text field, and records that would break a listing line.
#pragma once

#include "../host/binary_file.h"

// Builds a text field (TEXT_FIELD_SIZE bytes) from `text`: its first 79
// bytes, padded with blanks.
void make_text_field(const char* text, char* field);

// True if a record (RECORD_SIZE bytes) holds a line feed, a carriage
// return or a Ctrl-Z in its type byte or in the text a listing shows:
// its listing line would break, so it is never listed.
bool record_breaks_a_line(const unsigned char* record);

// True if `broken` of `records` records is most of them: a file of text
// lines (a listing given in the record file's place), not of records.
bool mostly_broken(int broken, int records);

// Reads the records of an open record file as zeldisas lists them (at
// most MAX_RECORD_NUMBER, a short last one filled with blanks) and counts
// them and those that break a line; false on a read error.
bool count_broken_records(BinaryFile& file, int& records, int& broken);
