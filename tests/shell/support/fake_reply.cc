/*
 * make_request builds a request from window "main" whose reply writes into a shared Answer, and
 * returns that Answer so a test can read it after the request has been moved away.
 */
#include "support/fake_reply.h"

namespace kv::shell::testing {

std::pair<Request, std::shared_ptr<Answer>> make_request(std::string name,
    std::string payload_json)
{
    auto answer = std::make_shared<Answer>();
    Request request;
    request.window_label = "main";
    request.name = std::move(name);
    request.payload_json = std::move(payload_json);
    request.reply = std::make_unique<FakeReply>(answer);
    return {std::move(request), answer};
}

}
