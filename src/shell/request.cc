/*
 * Adapts the page's replies to the commands layer. answered_once wraps a Reply so that both
 * resolve and reject go through a named AnswerSlot. responder_of turns a Reply into a Responder
 * that resolves or rejects depending on the Answer it receives.
 */
#include "shell/request.h"

namespace kv::shell {

namespace {

class SlotReply final : public Reply {
public:
    SlotReply(std::string name, std::unique_ptr<Reply> target)
        : slot_(std::move(name), responder_of(std::move(target)))
    {
    }
    // A success is passed to the slot as the result text, and a rejection as a failure carrying
    // the message. The slot's responder then calls the wrapped reply.
    void resolve(std::string result_json) override { slot_.answer(std::move(result_json)); }
    void reject(std::string message) override { slot_.answer(fail(std::move(message))); }

private:
    commands::AnswerSlot slot_;
};

}

std::unique_ptr<Reply> answered_once(std::string name, std::unique_ptr<Reply> target)
{
    return std::make_unique<SlotReply>(std::move(name), std::move(target));
}

commands::Responder responder_of(std::unique_ptr<Reply> reply)
{
    return [reply = std::move(reply)](commands::Answer answer) {
        // A value in the answer resolves the reply, and an error rejects it with the error's text.
        answer ? reply->resolve(std::move(*answer)) : reply->reject(std::move(answer.error()));
    };
}

}
