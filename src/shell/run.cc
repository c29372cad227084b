#include "shell/run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fmt/core.h>
#include <pthread.h>
#include <string_view>
#include <thread>
#include <unistd.h>

#include "base/os_error.h"
#include "base/result.h"
#include "base/utf8.h"
#include "commands/dispatcher.h"
#include "commands/runtime.h"
#include "engine/run/deploy_state.h"
#include "records/data_files.h"
#include "shell/app_context.h"
#include "shell/app_facility.h"
#include "shell/bridge_script.h"
#include "shell/dialog_facility.h"
#include "shell/facility.h"
#include "shell/invoke_key.h"
#include "shell/opener_facility.h"
#include "shell/page_events.h"
#include "shell/process_facility.h"
#include "shell/request_router.h"
#include "shell/resources.h"
#include "shell/scripted_dialogs.h"
#include "shell/single_instance.h"
#include "shell/toolkit.h"
#include "shell/updater/curl_transport.h"
#include "shell/updater_facility.h"
#include "shell/web_window.h"

namespace kv::shell {

namespace {

constexpr size_t context_stack_size = 8 * 1024 * 1024;

[[noreturn]] void fatal(std::string_view message)
{
    std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
    std::fflush(nullptr);
    _exit(101);
}

// Tasks still running on the runtime are not awaited.
[[noreturn]] void end_process(int code)
{
    std::fflush(nullptr);
    _exit(code);
}

template <class T>
T or_fatal(Result<T> result)
{
    if (!result)
        fatal(result.error());
    return std::move(*result);
}

void print_line(std::string_view line)
{
    std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
}

// What this start was given, and what it must read of itself before anything changes it.
struct LaunchOptions {
    std::vector<std::string> arguments; // the program path first
    // Read once: after an update has replaced the file, /proc/self/exe names the old, deleted one.
    std::string program_file;
    std::string working_directory; // empty when it cannot be read or is not UTF-8
    std::string invoke_key;
    bool automation = false; // --automation: WebKitWebDriver may drive the window
    bool test_hooks = false; // KV_TEST_HOOKS=1
};

std::string program_path()
{
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, size_t(length)) : std::string("/proc/self/exe");
}

std::string working_directory()
{
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr || !base::is_valid_utf8(buffer))
        return {};
    return buffer;
}

bool has_flag(const std::vector<std::string>& arguments, std::string_view flag)
{
    for (size_t index = 1; index < arguments.size(); ++index)
        if (arguments[index] == flag)
            return true;
    return false;
}

// Before the toolkit sees the arguments, which it may change.
Result<LaunchOptions> read_launch_options(int argc, char** argv)
{
    LaunchOptions options;
    options.arguments.assign(argv, argv + argc);
    options.program_file = program_path();
    options.working_directory = working_directory();
    options.invoke_key = TRY(draw_invoke_key());
    options.automation = has_flag(options.arguments, "--automation");
    const char* hooks = std::getenv("KV_TEST_HOOKS");
    options.test_hooks = hooks != nullptr && std::string_view(hooks) == "1";
    if (options.test_hooks)
        std::fprintf(stderr, "kestravine: test hooks on; invoke key %s\n", options.invoke_key.c_str());
    return options;
}

// Everything the running program keeps. It lives on run()'s frame, which the process ends
// without leaving, so every callback below may hold it by reference.
struct Program {
    Program()
        : delivery(std::make_shared<WindowEvents>(*this))
        , sink(loop, events, delivery)
    {
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void run_exit_hooks()
    {
        if (single_instance)
            single_instance->remove_socket();
    }

    // Stands in for the window until it exists; events then have no listener anyway.
    struct WindowEvents : EventDelivery {
        explicit WindowEvents(Program& program)
            : program(program)
        {
        }
        void deliver(uint64_t handler, std::string_view event, uint64_t id, std::string_view payload) override
        {
            if (program.main_window)
                program.main_window->deliver(handler, event, id, payload);
        }
        Program& program;
    };

    std::shared_ptr<MainLoop> loop = make_toolkit_main_loop();
    std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
    std::shared_ptr<EventRegistry> events = std::make_shared<EventRegistry>();
    std::shared_ptr<WindowEvents> delivery;
    PageEventSink sink;

    std::unique_ptr<commands::Runtime> runtime;
    engine::DeployState deploy_state;
    std::unique_ptr<commands::Services> services;
    CommandHandler command_handler;

    AppContext context;
    std::shared_ptr<UpdaterFacility> updater;
    std::shared_ptr<OpenerFacility> opener;
    std::vector<std::shared_ptr<Facility>> facilities;

    std::unique_ptr<SingleInstance> single_instance;
    std::unique_ptr<RequestRouter> router;
    std::unique_ptr<WebWindow> main_window;
};

// Hands the page's calls of the program's own commands to the dispatcher.
CommandHandler dispatching_handler(commands::Services& services)
{
    return [&services](Request& request) {
        commands::invoke_handler(std::move(request), services);
        return true;
    };
}

// "__test_hold" {ms}: answers from another thread once ms have passed, as a slow command (a
// connection test) does, with an object of texts like the test's.
void hold_then_answer(Request& request)
{
    FacilityCall call("__test_hold", std::move(request));
    auto milliseconds = call.arg<uint64_t>("ms");
    if (!milliseconds) {
        call.reject("__test_hold takes {ms} as a number");
        return;
    }
    std::thread([reply = call.take_reply(), wait = std::chrono::milliseconds(*milliseconds)] {
        std::this_thread::sleep_for(wait);
        reply->resolve(fmt::format(R"({{"ok":false,"message":"held for {} ms","detail":"{}"}})",
            wait.count(), std::string(64, 'x')));
    }).detach();
}

// Test runs only (KV_TEST_HOOKS=1): the command "__test_emit" {event, payload} makes the native
// side emit an event from another thread, as a running deployment does; "__test_hold" answers late.
CommandHandler with_test_hooks(CommandHandler handler, engine::EventSink& sink)
{
    return [handler = std::move(handler), &sink](Request& request) {
        if (request.name == "__test_hold") {
            hold_then_answer(request);
            return true;
        }
        if (request.name != "__test_emit")
            return handler(request);
        FacilityCall call("__test_emit", std::move(request));
        auto event = call.arg<std::string>("event");
        auto payload = call.arg<std::string>("payload");
        if (!event || !payload) {
            call.reject("__test_emit takes {event, payload} as texts");
            return true;
        }
        std::thread([&sink, reply = call.take_reply(), name = std::move(*event), json = std::move(*payload)] {
            sink.emit(name, json);
            reply->resolve("null");
        }).detach();
        return true;
    };
}

// The task runtime, the one deploy state, and the handler of the program's own commands.
void start_runtime(Program& program, const LaunchOptions& options)
{
    program.runtime = std::make_unique<commands::Runtime>();
    program.services = std::make_unique<commands::Services>(
        commands::Services{program.deploy_state, program.sink, *program.runtime});
    program.command_handler = dispatching_handler(*program.services);
    if (options.test_hooks)
        program.command_handler = with_test_hooks(std::move(program.command_handler), program.sink);
}

// The generated context, built on a thread of its own with a large stack.
Result<AppContext> build_context()
{
    struct Job {
        Result<AppContext> result = fail("");
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_size);
    pthread_t thread;
    int failed = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            static_cast<Job*>(data)->result = build_app_context();
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (failed != 0)
        return fail(fmt::format("unable to create thread with 8MiB stack: {}", base::os_error_text(failed)));
    pthread_setname_np(thread, "gen-context");
    pthread_join(thread, nullptr);
    if (!job.result)
        return fail(fmt::format("failed to create the generated context: {}", job.result.error()));
    return std::move(job.result);
}

// The toolkit's dialogs; in test runs that name an answers file, the scripted ones instead.
std::shared_ptr<DialogPresenter> dialog_presenter(std::function<void*()> parent_window)
{
    const char* answers = std::getenv(dialog_answers_variable);
    if (answers != nullptr && *answers != '\0') {
        std::fprintf(stderr, "kestravine: test dialog answers from %s\n", answers);
        return make_scripted_dialog_presenter(answers, print_line);
    }
    return make_toolkit_dialog_presenter(std::move(parent_window));
}

// The registered facilities, in their order: single-instance (claimed on its own), updater,
// opener, process, dialog. The updater and the opener's scope wait for the context.
void register_facilities(Program& program, const LaunchOptions& options)
{
    program.updater = std::make_shared<UpdaterFacility>(program.resources, program.loop, program.delivery,
        [&program](std::function<void()> work) { program.runtime->spawn_blocking(std::move(work)); });
    program.facilities.push_back(program.updater);
    program.opener = std::make_shared<OpenerFacility>(std::shared_ptr<UriLauncher>(make_toolkit_uri_launcher()));
    program.facilities.push_back(program.opener);
    program.facilities.push_back(std::make_shared<ProcessFacility>(
        options.program_file, options.arguments, [&program] { program.run_exit_hooks(); }));
    program.facilities.push_back(std::make_shared<DialogFacility>(dialog_presenter(
        [&program]() -> void* { return program.main_window ? program.main_window->native_window() : nullptr; })));
}

void apply_context(Program& program, AppContext context)
{
    program.context = std::move(context);
    program.opener->set_scope(program.context.opener_scope);
}

// The updater with the configured endpoints and key, downloading over HTTPS.
void start_updater(Program& program, const LaunchOptions& options)
{
    const AppContext& context = program.context;
    updater::UpdaterSettings settings{
        context.updater.endpoints, context.updater.pubkey, context.identity.version, options.program_file};
    std::string user_agent = fmt::format("{}/{}", context.identity.package_name, context.identity.version);
    program.updater->configure(
        std::make_shared<updater::Updater>(std::move(settings), updater::make_curl_transport(std::move(user_agent))));
}

// Brings the main window forward; runs on the single-instance listener's thread and only posts
// to the loop. The second start's arguments and directory are not used.
void on_second_instance(Program& program, SecondLaunch)
{
    program.loop->post([&program] {
        if (program.main_window) {
            program.main_window->show();
            program.main_window->focus();
        }
    });
}

// Before the toolkit needs a display: a second start hands its launch to the running instance.
// Without a private directory the program runs without the socket.
LaunchRole claim_single_instance(Program& program, const LaunchOptions& options)
{
    std::optional<std::string> data_directory;
    if (auto found = records::data_directory())
        data_directory = found->string();
    auto directory = private_single_instance_directory(std::getenv("XDG_RUNTIME_DIR"), geteuid(), data_directory);
    if (!directory)
        return LaunchRole::NotListening;
    if (data_directory && *directory == fallback_single_instance_directory(*data_directory))
        print_line(fmt::format("단일 실행 폴더 {}를 쓸 수 없어 {}를 씁니다",
            single_instance_directory(nullptr, geteuid()), *directory));
    std::string path = *directory + "/" + single_instance_socket_name(program.context.identity.identifier);
    auto [role, instance] = SingleInstance::start(path, {options.working_directory, options.arguments},
        [&program](SecondLaunch launch) { on_second_instance(program, std::move(launch)); });
    program.single_instance = std::move(instance);
    return role;
}

// Every page request's way: the built-in facilities, then the registered ones, then the
// program's own commands.
void route_requests(Program& program, const LaunchOptions& options)
{
    const AppContext& context = program.context;
    program.router = std::make_unique<RequestRouter>(options.invoke_key, context.permissions, print_line);
    program.router->add_facility(std::make_shared<AppFacility>(context.identity, web_engine_version()));
    program.router->add_facility(std::make_shared<EventFacility>(program.events, program.delivery));
    program.router->add_facility(std::make_shared<ResourcesFacility>(program.resources));
    for (auto& facility : program.facilities)
        program.router->add_facility(facility);
    program.router->set_command_handler(std::move(program.command_handler));
}

// The window "main", showing the embedded page or, in development builds, the page's server.
Status open_main_window(Program& program, const LaunchOptions& options)
{
    const AppContext& context = program.context;
    const WindowConfig& config = context.windows.front();
    WebWindow::Options window;
    window.config = config;
    bool dev = context.page_build.use_dev_url;
    std::string origin = dev ? context.page_build.dev_url + "/" : std::string(page_origin);
    window.start_url = dev ? origin : origin + config.url;
    window.origins = {origin};
    window.bridge_script = bridge_script(options.invoke_key, "linux");
    window.assets = context.assets;
    window.icon = context.window_icon;
    window.automation = options.automation;
    window.application_name = context.identity.product_name;
    window.application_version = context.identity.version;
    window.on_new_page = [&program] { program.events->forget_all(); };
    auto route = [&program](std::string key, Request request) { program.router->route(key, std::move(request)); };
    program.main_window = TRY(WebWindow::create(std::move(window), route, program.loop, [] { quit_toolkit(); }));
    return {};
}

}

void run(int argc, char** argv)
{
    Program program;
    LaunchOptions options = or_fatal(read_launch_options(argc, argv));
    start_runtime(program, options);
    register_facilities(program, options);
    apply_context(program, or_fatal(build_context()));
    start_updater(program, options);

    if (claim_single_instance(program, options) == LaunchRole::HandedOver)
        end_process(0);
    if (auto opened = open_toolkit(argc, argv); !opened) {
        program.run_exit_hooks();
        fatal(fmt::format("error while running the application: {}", opened.error()));
    }
    route_requests(program, options);
    if (auto opened = open_main_window(program, options); !opened)
        fatal(fmt::format("failed to create the window: {}", opened.error()));

    // The loop ends once the last window is closed; then the exit hooks, and the process ends.
    run_toolkit();
    program.run_exit_hooks();
    end_process(0);
}

}
