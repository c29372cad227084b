#pragma once

#include <memory>
#include <optional>
#include <string>

#include "shell/request.h"

namespace kv::shell::testing {

// What a request was answered with; shared so a test can look after the reply moved on.
struct Answer {
    int count = 0;
    std::optional<std::string> resolved;
    std::optional<std::string> rejected;
};

class FakeReply : public Reply {
public:
    explicit FakeReply(std::shared_ptr<Answer> answer)
        : answer_(std::move(answer))
    {
    }
    void resolve(std::string result_json) override
    {
        ++answer_->count;
        answer_->resolved = std::move(result_json);
    }
    void reject(std::string message) override
    {
        ++answer_->count;
        answer_->rejected = std::move(message);
    }

private:
    std::shared_ptr<Answer> answer_;
};

// A request from the window "main" whose answer lands in the returned record.
std::pair<Request, std::shared_ptr<Answer>> make_request(std::string name,
    std::string payload_json = "{}");

}
