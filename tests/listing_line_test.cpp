#include "../shared/listing_line.h"
#include "../shared/listing_text.h"
#include "../shared/record_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One line and what the parser must return for it. Where the expected number is 0, only the kind
// is compared.
struct ParseCase {
    std::string line;
    LineKind kind;
    int number;
    // The type character minus '0', not limited to digits: a blank gives 32 - 48 = -16, and the
    // byte 0x80, taken as -128, gives -176. Values below 0 are accepted, those above 9 are
    // malformed.
    int type_value;
    std::string text;
};

const ParseCase parse_cases[] = {
    {"  1 0 Hello", LineKind::Ok, 1, 0, "Hello"},
    {"  1 0  Hello", LineKind::Ok, 1, 0, " Hello"},
    {"  1 0 Hello\n", LineKind::Ok, 1, 0, "Hello"},
    {"  1 0 Hello\r", LineKind::Ok, 1, 0, "Hello"},
    {"  1 0 trail  ", LineKind::Ok, 1, 0, "trail  "},
    {"  1 0", LineKind::Ok, 1, 0, ""},
    {"  1 0 ", LineKind::Ok, 1, 0, ""},
    {"  1 0Hello", LineKind::Ok, 1, 0, "Hello"},
    {"  1 9 \t tab", LineKind::Ok, 1, 9, "\t tab"},
    {"7   3 x", LineKind::Ok, 7, 3, "x"},
    {"007 2 x", LineKind::Ok, 7, 2, "x"},
    {" 7x 2 x", LineKind::Ok, 7, 2, "x"},
    {"+12 1 a", LineKind::Ok, 12, 1, "a"},
    {"999X5 y", LineKind::Ok, 999, 5, "y"},
    {"  1   x", LineKind::Ok, 1, -16, "x"},
    {"  1 \x80 x", LineKind::Ok, 1, -176, "x"},
    {"  1 / x", LineKind::Ok, 1, -1, "x"},
    {"@X0F  5 1 Text", LineKind::Ok, 5, 1, "Text"},
    {"@X0F", LineKind::Empty, 0, 0, ""},
    {"@X0F\n", LineKind::Empty, 0, 0, ""},
    {"", LineKind::Empty, 0, 0, ""},
    {"\n", LineKind::Empty, 0, 0, ""},
    {"\r", LineKind::Empty, 0, 0, ""},
    {"@X1", LineKind::Malformed, 0, 0, ""},
    {"1 0 Hello", LineKind::Malformed, 1, 24, "ello"},
    {"  0 0 x", LineKind::Malformed, 0, 0, "x"},
    {"abc 0 x", LineKind::Malformed, 0, 0, "x"},
    {"-12 1 a", LineKind::Malformed, -12, 1, "a"},
    {"  1 : x", LineKind::Malformed, 1, 10, "x"},
    {"  1 A x", LineKind::Malformed, 1, 17, "x"},
    // Four or more leading digits: the whole run is the number.
    {"1000 0 x", LineKind::Ok, 1000, 0, "x"},
    {"32767 9  y", LineKind::Ok, 32767, 9, " y"},
    {"01000 1 z", LineKind::Ok, 1000, 1, "z"},
    {"1234x5", LineKind::Ok, 1234, 5, ""},
    {"32768 0 x", LineKind::Malformed, 32768, 0, "x"},
    {"99999 0 x", LineKind::Malformed, 32768, 0, "x"},
    {"1000000 0 x", LineKind::Malformed, 32768, 0, "x"},
    // Leading zeros count for nothing, however many there are.
    {"000001 0 six digits", LineKind::Ok, 1, 0, "six digits"},
    {"0000000032767 1 z", LineKind::Ok, 32767, 1, "z"},
    {"000032768 1 z", LineKind::Malformed, 32768, 1, "z"},
    {"0000 0 x", LineKind::Malformed, 0, 0, "x"},
    {"1000 0", LineKind::Ok, 1000, 0, ""},
    {"1000 ", LineKind::Malformed, 0, 0, ""},
    {" 1000 0 x", LineKind::Ok, 10, 0, "0 x"},
    // A zero byte anywhere, the characters an "@X" prefix removes included.
    {std::string("  1 0 a\0b", 9), LineKind::Malformed, 0, 0, ""},
    {std::string("  1 \0 x", 7), LineKind::Malformed, 0, 0, ""},
    {std::string("@X\0F  3 0 x", 12), LineKind::Malformed, 0, 0, ""},
    {std::string("@X\0F", 5), LineKind::Malformed, 0, 0, ""},
    // "@X" takes four characters away, whatever they are.
    {"@X00  1 0 x", LineKind::Ok, 1, 0, "x"},
    {"@X", LineKind::Malformed, 0, 0, ""},
    {"@X123", LineKind::Malformed, 0, 0, ""},
    // Out of the columns, a type column that holds neither a digit nor a
    // blank holds a shifted text: "  3 0 \xC3\xC4 4" without its blanks.
    // In them, any type byte is the record's.
    {"3 0 \xC3\xC4 4. Close", LineKind::Malformed, 3, 0xC3 - 0x100 - '0', "\xC4 4. Close"},
    {"3 0 / x", LineKind::Malformed, 3, -1, "x"},
    {"3 0 \t x", LineKind::Malformed, 3, '\t' - '0', "x"},
    {"3 0 \x7F x", LineKind::Malformed, 3, 0x7F - '0', "x"},
    {"+12 \x80 a", LineKind::Malformed, 12, -176, "a"},
    {"01000 \xFF z", LineKind::Malformed, 1000, -1 - '0', "z"},
    {"7   \x01 x", LineKind::Malformed, 7, 1 - '0', "x"},
    {"3 0 9 x", LineKind::Ok, 3, 9, "x"},
    {"3 0  x", LineKind::Ok, 3, -16, "x"},
    {"  3 \xC3 x", LineKind::Ok, 3, 0xC3 - 0x100 - '0', "x"},
    {"  3 \x01 x", LineKind::Ok, 3, 1 - '0', "x"},
    {"1000 \xFF x", LineKind::Ok, 1000, -1 - '0', "x"},
    {"@X0F  5 \x80 x", LineKind::Ok, 5, -176, "x"},
    {"@X0F5 0 \x80 x", LineKind::Malformed, 5, -176, "x"},
    // Shorter than five characters: no type column.
    {"  7", LineKind::Malformed, 0, 0, ""},
    {" 12 ", LineKind::Malformed, 0, 0, ""},
    {"x", LineKind::Malformed, 0, 0, ""},
};

TEST(ParseListingLine, Table)
{
    for (const auto& c : parse_cases) {
        SCOPED_TRACE("line '" + c.line + "'");
        ListingLine got = parse_listing_line(c.line);
        EXPECT_EQ(got.kind, c.kind);
        if (c.kind == LineKind::Empty)
            continue;
        // Malformed rows with a number get this far too, so the parser must fill in the fields
        // even of some lines it refuses.
        if (c.number != 0) {
            EXPECT_EQ(got.number, c.number);
            EXPECT_EQ(got.type_value, c.type_value);
            EXPECT_EQ(std::string(got.text), c.text);
        }
    }
}

// A line stands in the columns zeldisas writes only where its number is
// printed as "%3d " prints it: no zeros before it, no sign, no shift.
TEST(ParseListingLine, InColumns)
{
    // Every row parses as Ok; only the position differs. " 1 0 x" is one column too far left, so
    // its 0 lands in the skipped column and a blank becomes the type. An "@X" prefix is taken off
    // before the columns are judged.
    struct Case { std::string line; bool in_columns; } cases[] = {
        {"  1 0 x", true},      {" 42 0", true},        {"999 5 y", true},      {"1000 0 x", true},
        {"32767 9  y", true},   {"@X0F  5 1 Text", true}, {" 1 0 x", false},    {"007 2 x", false},
        {"7   3 x", false},     {" 7x 2 x", false},     {"+12 1 a", false},     {"999X5 y", false},
        {"01000 1 z", false},   {"000001 0 six", false}, {" 1000 0 x", false},  {"1234x5", false},
        {" 10 0 x", true},      {"100 0 x", true},      {" 99 0 x", true},      {"9999 0 x", true},
    };
    for (const auto& c : cases) {
        ListingLine got = parse_listing_line(c.line);
        ASSERT_EQ(got.kind, LineKind::Ok) << c.line;
        EXPECT_EQ(got.in_columns, c.in_columns) << c.line;
    }
}

TEST(FormatListingLine, Columns)
{
    char out[300];
    struct Case { int number; char type; const char* text; std::string line; } cases[] = {
        {1, '3', "Hello", "  1 3 Hello\n"},
        {42, '0', "", " 42 0 \n"},
        {999, '9', " x", "999 9  x\n"},
        {1000, '0', "x", "1000 0 x\n"},
        {32767, '1', "y", "32767 1 y\n"},
        {5, '\0', "t", std::string("  5 \0 t\n", 8)},
    };
    for (const auto& c : cases) {
        // The type may be a zero byte, so the line's end is known only from the returned length.
        std::size_t n = format_listing_line(c.number, c.type, c.text, out, sizeof out);
        EXPECT_EQ(std::string(out, n), c.line);
    }
    // A line that does not fit gives 0 rather than a shortened line; this one would need 307
    // bytes.
    EXPECT_EQ(format_listing_line(1, '0', std::string(300, 'x').c_str(), out, sizeof out), 0u);
}

// Every line the disassembler writes reads back the same, whatever type
// byte it has that a line may: a digit, or any other byte below '0' or
// beyond ASCII, the columns telling the type from the text.
TEST(FormatListingLine, ParsesBack)
{
    std::string high;
    for (int c = 0x80; c <= 0xFF; ++c)
        high += static_cast<char>(c);
    const std::string texts[] = {"", "a", " lead", "trail ", "  ", "%PROMPTS\\prm7.", "\t",
                                 high, std::string(247, 'w')};
    const int numbers[] = {1, 9, 10, 99, 100, 500, 999, 1000, 9999, 10000, 32767};
    char out[300];
    for (int number : numbers) {
        for (int byte = 1; byte < 256; ++byte) {
            if (byte > '9' && byte < 0x80)
                continue;
            const char type = static_cast<char>(byte);
            for (const auto& text : texts) {
                std::size_t n = format_listing_line(number, type, text.c_str(), out, sizeof out);
                ListingLine got = parse_listing_line(std::string_view(out, n));
                SCOPED_TRACE(std::string(out, n));
                ASSERT_EQ(got.kind, LineKind::Ok);
                EXPECT_EQ(got.number, number);
                EXPECT_EQ(got.type_value, static_cast<signed char>(type) - '0');
                EXPECT_EQ(std::string(got.text), text);
            }
        }
    }
}

// What a listing shows of a text field: its first 78 bytes, up to a zero
// byte, without trailing blanks, whatever the length of the run of blanks.
TEST(FieldText, ShownPart)
{
    // Blanks are trimmed after the cut to 78 bytes: with 77 letters, a blank and a Z, the Z is cut
    // off first and the blank then goes as a trailing one.
    struct Case { std::string field, shown; } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {" a  b ", " a  b"},
        {"x" + std::string(8, ' ') + "y", "x" + std::string(8, ' ') + "y"},
        {std::string("ab\0cd", 5), "ab"},
        {std::string("\0abc", 4), ""},
        {std::string(78, 'w') + "Z", std::string(78, 'w')},
        {std::string(77, 'w') + " Z", std::string(77, 'w')},
        {"\t", "\t"},
    };
    for (auto c : cases) {
        for (std::size_t blanks = 0; c.field.size() + blanks <= TEXT_FIELD_SIZE; ++blanks) {
            std::string field = c.field + std::string(blanks, ' ');
            // The function gets a pointer and no length, so the field must have its full size
            // here.
            field.resize(TEXT_FIELD_SIZE, ' ');
            char text[TEXT_FIELD_SIZE];
            field_text(field.data(), text);
            EXPECT_EQ(std::string(text), c.shown) << "'" << c.field << "' and " << blanks << " blanks";
        }
    }
}

} // namespace
