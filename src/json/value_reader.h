#pragma once

#include <vector>

#include "json/reader.h"
#include "json/value.h"

namespace kv::json {

// Reader over a parsed value tree (command arguments). Its error texts carry no position;
// a record's array form with too many elements fails with the array's length and
// "fewer elements in array". The tree must outlive the reader.
class ValueReader final : public Reader {
public:
    explicit ValueReader(const Value& root);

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
        const Value* container;
        size_t index = 0;
    };

    Result<const Value*> current() const;
    void consume();

    const Value& root_;
    bool root_consumed_ = false;
    std::vector<Level> levels_;
};

}
