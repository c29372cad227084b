/*
 * Checks what KeptOutput keeps of appended text: up to two kept_output_part sizes it keeps all of
 * it, and past that take() gives the first part, a left_out_marker with the count of bytes
 * dropped, and the last part, with both cuts falling between UTF-8 sequences.
 */
#include "engine/ssh/kept_output.h"

#include <gtest/gtest.h>

#include "base/capped_text.h"
#include "base/utf8.h"

namespace kv::engine {
namespace {

TEST(KeptOutput, KeepsEverythingUpToTwoParts)
{
    KeptOutput kept;
    const std::string whole = std::string(kept_output_part, 'h') + std::string(kept_output_part, 't');
    for (size_t at = 0; at < whole.size(); at += 4096)
        kept.append(std::string_view(whole).substr(at, 4096));
    EXPECT_EQ(kept.take(), whole);
    // take() empties what was kept.
    EXPECT_EQ(kept.take(), "");
}

TEST(KeptOutput, PastTwoPartsKeepsTheHeadAndTheLastPartWithTheCount)
{
    KeptOutput kept;
    const std::string head(kept_output_part, 'h');
    const std::string middle(5 * kept_output_part + 7, 'm');
    // Six 't' short of a part plus two three-byte characters, so the tail is exactly one part long
    // and ends in multibyte text.
    const std::string tail = std::string(kept_output_part - 6, 't') + "끝끝";
    for (const std::string& piece : {head, middle, tail})
        kept.append(piece);
    EXPECT_EQ(kept.take(), head + base::left_out_marker(middle.size()) + tail);
}

TEST(KeptOutput, CutsOnlyBetweenUtf8Sequences)
{
    KeptOutput kept;
    // Three-byte characters that the head's end and the tail's start fall inside.
    std::string text;
    while (text.size() < 4 * kept_output_part)
        text += "한";
    kept.append(text);
    const std::string taken = kept.take();
    EXPECT_NE(taken.find("\n… ("), std::string::npos);
    EXPECT_TRUE(base::is_valid_utf8(taken));
    EXPECT_LE(taken.size(), 2 * kept_output_part + 64);
}

}
}
