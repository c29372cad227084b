#pragma once

#include <string_view>
#include <vector>

#include "json/reader.h"

namespace kv::json {

// Strict reader over JSON text (RFC 8259: no comments, no trailing commas, white space only
// space, tab, line feed and carriage return, strings of valid UTF-8). Every error text ends
// with " at line {} column {}": the line from 1, the column counting the bytes of that line
// read so far. Nesting deeper than 128 levels is refused rather than risking the stack.
class TextReader final : public Reader {
public:
    explicit TextReader(std::string_view text);

    // After the value: only white space may follow.
    Status finish();

    Result<Kind> peek() override;
    Status null() override;
    Result<bool> boolean() override;
    Result<std::string> number() override;
    Result<std::string> string() override;
    Status begin_array() override;
    Result<bool> has_element() override;
    Status end_array() override;
    Status begin_object() override;
    Result<bool> next_key(std::string& key) override;
    Status skip() override;
    Result<std::string> unexpected() override;
    std::string locate(std::string message) const override;

private:
    struct Level {
        bool first = true;
    };

    bool at_end() const { return position_ >= text_.size(); }
    unsigned char current() const { return static_cast<unsigned char>(text_[position_]); }
    void advance();
    void skip_white_space();
    std::unexpected<std::string> error(std::string_view message) const;
    // An error about the byte under the cursor: the position includes it.
    std::unexpected<std::string> error_at_current(std::string_view message);
    // After white space, the byte wanted, stepped over; otherwise an error, at_eof if the text ends.
    Status expect(char wanted, std::string_view at_eof, std::string_view otherwise);
    Status literal(std::string_view word);
    Status push_level();
    Status read_hex_escape(std::string& out);
    Result<uint32_t> read_hex4();
    Status read_utf8_sequence(std::string& out);

    std::string_view text_;
    size_t position_ = 0;
    size_t line_ = 1;
    size_t column_ = 0;
    std::vector<Level> levels_;
};

}
