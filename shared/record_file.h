// Writing a record's text field.
#pragma once

#include "../host/binary_file.h"

// Builds a text field (TEXT_FIELD_SIZE bytes) from `text`: its first 79
// bytes, padded with blanks.
void make_text_field(const char* text, char* field);

// Writes `text` into the text field of record `number` (1 to 32767): its
// first 79 bytes, padded with blanks. The type byte is never written.
// False if the write failed.
bool write_record_text(BinaryFile& file, int number, const char* text);
