// Character tables: what a program's font shows for each byte, for code
// pages no converter knows. A table file is UTF-8 (a byte order mark
// allowed); blank lines and lines starting with '#' are skipped; every
// other line maps one byte to one character, in the form of Unicode's
// mapping files ("0x80<blank>0x010C", an optional "# comment" after it;
// "0x80" alone for a byte with no character) or of game-script tables
// ("80=Č", exactly one character once composed). Bytes 0x00 to 0x7F a
// table does not list stand for themselves; bytes 0x80 to 0xFF it does not
// list have no character.
#pragma once

#include "../host/code_page.h"

#include <cstddef>
#include <cstdint>

// Reads the table in `file` (a name as the other names are given) into
// `page`. False, with why in `message` ("table SHOWN, line N: ..." or
// "table SHOWN: cannot be read", `shown` being the file's name as the
// user sees it), where the file cannot be read or is no
// table: a byte or a character given twice, a byte a listing cannot carry
// (NUL, line feed, carriage return, Ctrl-Z) for another character or such
// a character for another byte, a line that is no mapping, an entry of
// more than one byte or character, a character that composing a listing
// read back would change or combine with the one before it (a combining
// mark, a conjoining Hangul letter, a character NFC replaces).
bool table_read(CodePage& page, const char* file, const char* shown, char* message, std::size_t size);

// Writes code page `page` as a table in the mapping-file form on standard
// output, one line a byte.
void table_print(CodePage& page);

// The digest of what table `page` maps, that tells one table from another
// whatever their names: 64-bit FNV-1a over the 256 bytes' code points in
// byte order, each as 4 bytes little-endian, 0xFFFFFFFF for a byte with no
// character.
std::uint64_t table_digest(const CodePage& page);

// The value of a PO header's X-Character-Table for table `page` into
// `out`: its name and its digest in 16 hex digits,
// "kam.tbl; digest=0123456789abcdef".
void table_header_value(const CodePage& page, char* out, std::size_t size);

// True if X-Character-Table's `value` ends in a digest, which goes into
// `digest`; `value` is then cut to the table's name. False, `value` as
// it was, for a name alone (a template written before digests).
bool table_header_digest(char* value, std::uint64_t& digest);
