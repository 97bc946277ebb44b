/*
 * Runs make_text_field over texts shorter than, equal to and longer than the 79-byte field,
 * comparing the whole field each time.
 */
#include "../shared/record_file.h"
#include "../shared/record_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text field a record is given: the text's first 79 bytes, padded
// with blanks.
TEST(MakeTextField, FieldContents)
{
    struct Case { std::string text, field; } cases[] = {
        {"Hello", "Hello" + std::string(74, ' ')},
        {"", std::string(79, ' ')},
        {std::string(77, 'a'), std::string(77, 'a') + "  "},
        {std::string(79, 'b'), std::string(79, 'b')},
        {std::string(85, 'c'), std::string(79, 'c')},
        {"  lead", "  lead" + std::string(73, ' ')},
    };
    for (const auto& c : cases) {
        char field[TEXT_FIELD_SIZE + 1] = {};
        // A guard just past the field: copying the 85-byte text unclipped, or ending a full
        // 79-byte one with a zero, would overwrite it.
        field[TEXT_FIELD_SIZE] = '#';
        make_text_field(c.text.c_str(), field);
        // The length is given because no zero ends the field; '#' follows it directly.
        EXPECT_EQ(std::string(field, TEXT_FIELD_SIZE), c.field) << "text '" << c.text << "'";
        EXPECT_EQ(field[TEXT_FIELD_SIZE], '#') << "text '" << c.text << "'";
    }
}

} // namespace
