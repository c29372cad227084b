/*
 * Implements the two Reply wrappers behind answered_once and reply_with. OnceReply owns the target
 * reply and passes on only the first resolve or reject. If nothing answered, it rejects the target
 * when it is destroyed. FunctionReply hands each answer to a Responder, with a rejection passed as
 * a failed Answer. Reply::answer sends an Answer to resolve or reject, depending on whether it
 * holds a value.
 */
#include "commands/request.h"

#include <mutex>
#include <utility>

#include <fmt/format.h>

namespace kv::commands {

namespace {

class OnceReply final : public Reply {
public:
    OnceReply(std::string name, std::unique_ptr<Reply> target)
        : name_(std::move(name))
        , target_(std::move(target))
    {
    }
    ~OnceReply() override
    {
        // This is reached only when neither resolve nor reject ran, because take() leaves target_
        // null.
        if (target_)
            target_->reject(fmt::format("command {} ended without an answer", name_));
    }
    void resolve(std::string result_json) override
    {
        if (auto target = take())
            target->resolve(std::move(result_json));
    }
    void reject(std::string message) override
    {
        if (auto target = take())
            target->reject(std::move(message));
    }

private:
    // Moving target_ out under the lock leaves it null, so of concurrent resolve and reject calls
    // exactly one gets the target. The rest find null and do nothing.
    std::unique_ptr<Reply> take()
    {
        std::lock_guard guard(lock_);
        return std::move(target_);
    }

    std::mutex lock_;
    std::string name_;
    std::unique_ptr<Reply> target_;
};

class FunctionReply final : public Reply {
public:
    explicit FunctionReply(Responder respond)
        : respond_(std::move(respond))
    {
    }
    void resolve(std::string result_json) override { respond_(std::move(result_json)); }
    void reject(std::string message) override { respond_(fail(std::move(message))); }

private:
    Responder respond_;
};

}

void Reply::answer(Answer answer)
{
    answer ? resolve(std::move(*answer)) : reject(std::move(answer.error()));
}

std::unique_ptr<Reply> answered_once(std::string name, std::unique_ptr<Reply> target)
{
    return std::make_unique<OnceReply>(std::move(name), std::move(target));
}

std::unique_ptr<Reply> reply_with(Responder respond)
{
    return std::make_unique<FunctionReply>(std::move(respond));
}

}
