// kestravine-invoke COMMAND [ARGS_JSON]: runs one command through the app's dispatcher,
// argument readers, runtime and texts, without a window. Events go to standard error, one JSON
// line each; the answer goes to standard output as {"ok":RESULT} or {"err":TEXT}. Exit status
// 0 resolved, 1 rejected, 2 usage. SIGUSR1 sends deploy_cancel to the running command.

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "commands/dispatcher.h"
#include "commands/stderr_event_sink.h"
#include "json/writer.h"

namespace {

using namespace kv;

struct Outcome {
    std::mutex lock;
    std::condition_variable done;
    std::optional<commands::Answer> answer;
};

[[noreturn]] void usage(const char* problem)
{
    std::fprintf(stderr, "%s\nusage: kestravine-invoke COMMAND [ARGS_JSON]\n", problem);
    std::exit(2);
}

// Turns each SIGUSR1 into a deploy_cancel request, as the page's cancel button would.
void cancel_on_signal(const sigset_t& signals, commands::Services& services)
{
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0)
            continue;
        commands::Request cancel;
        cancel.name = "deploy_cancel";
        cancel.reply = commands::reply_with([](commands::Answer) {});
        commands::dispatch_command(cancel, services);
    }
}

}

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
        usage("expected a command name and at most one argument object");
    std::string payload_json = argc == 3 ? argv[2] : "{}";
    if (auto payload = kv::json::parse_value(payload_json); !payload)
        usage(("ARGS_JSON is not valid JSON: " + payload.error()).c_str());

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    static kv::engine::DeployState state;
    static kv::commands::StderrEventSink events;
    static kv::commands::Services services{state, events, kv::commands::Runtime::shared()};
    std::thread(cancel_on_signal, signals, std::ref(services)).detach();

    static Outcome outcome;
    kv::commands::Request request;
    request.name = argv[1];
    request.payload_json = std::move(payload_json);
    request.reply = kv::commands::reply_with([](kv::commands::Answer answer) {
        std::lock_guard guard(outcome.lock);
        outcome.answer = std::move(answer);
        outcome.done.notify_all();
    });
    kv::commands::invoke_handler(std::move(request), services);

    std::unique_lock guard(outcome.lock);
    outcome.done.wait(guard, [] { return outcome.answer.has_value(); });
    std::string line;
    kv::json::Writer writer(line, kv::json::Layout::Compact);
    writer.begin_object();
    bool resolved = outcome.answer->has_value();
    if (resolved) {
        writer.key("ok");
        writer.written(**outcome.answer);
    } else {
        writer.key("err");
        writer.string(outcome.answer->error());
    }
    writer.end_object();
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    std::fflush(stderr);
    // Tasks that are still running are not awaited, as in the app.
    std::_Exit(resolved ? 0 : 1);
}
