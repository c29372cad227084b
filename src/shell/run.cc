#include "shell/run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fmt/core.h>
#include <pthread.h>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "base/utf8.h"
#include "commands/dispatcher.h"
#include "commands/runtime.h"
#include "engine/run/deploy_state.h"
#include "json/value.h"
#include "shell/app_context.h"
#include "shell/app_facility.h"
#include "shell/bridge_script.h"
#include "shell/dialog_facility.h"
#include "shell/invoke_key.h"
#include "shell/opener_facility.h"
#include "shell/page_events.h"
#include "shell/process_facility.h"
#include "shell/request_router.h"
#include "shell/resources.h"
#include "shell/scripted_dialogs.h"
#include "shell/single_instance.h"
#include "shell/state_registry.h"
#include "shell/updater/curl_transport.h"
#include "shell/updater_facility.h"
#include "shell/web_window.h"

namespace kv::shell {

namespace {

constexpr size_t context_stack_size = 8 * 1024 * 1024;

[[noreturn]] void fatal(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
    std::fflush(nullptr);
    _exit(101);
}

// Tasks still running on the runtime are not awaited.
[[noreturn]] void end_process(int code) {
    std::fflush(nullptr);
    _exit(code);
}

std::expected<AppContext, std::string> build_context_on_its_thread() {
    struct Job {
        std::expected<AppContext, std::string> result = std::unexpected(std::string());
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
    if (failed != 0) {
        fatal(fmt::format("unable to create thread with 8MiB stack: {} (os error {})",
                          std::strerror(failed), failed));
    }
    pthread_setname_np(thread, "gen-context");
    pthread_join(thread, nullptr);
    return std::move(job.result);
}

// The installed program's path, read once at start-up: after an update has replaced the file,
// /proc/self/exe names the old, deleted one.
std::string program_path() {
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, size_t(length)) : std::string("/proc/self/exe");
}

std::string working_directory() {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr || !base::is_valid_utf8(buffer)) {
        return {};
    }
    return buffer;
}

bool has_flag(int argc, char** argv, std::string_view flag) {
    for (int index = 1; index < argc; ++index) {
        if (argv[index] == flag) {
            return true;
        }
    }
    return false;
}

// Hands the page's calls of the program's own commands to the dispatcher.
CommandHandler command_handler(commands::Services& services) {
    return [&services](Request& request) {
        json::Value payload;
        if (!request.payload_is_bytes) {
            if (auto parsed = json::parse_value(request.payload_json)) {
                payload = std::move(*parsed);
            }
        }
        std::shared_ptr<Reply> reply = std::move(request.reply);
        commands::invoke_handler({request.name, std::move(payload),
                                  [reply](commands::Answer answer) {
                                      answer ? reply->resolve(std::move(*answer))
                                             : reply->reject(std::move(answer.error()));
                                  },
                                  request.payload_is_bytes},
                                 services);
        return true;
    };
}

// Test runs only (KV_TEST_HOOKS=1): the command "__test_emit" {event, payload} makes the native
// side emit an event from another thread, as a running deployment does.
CommandHandler with_test_hooks(CommandHandler handler, engine::EventSink& sink) {
    return [handler = std::move(handler), &sink](Request& request) {
        if (request.name != "__test_emit") {
            return handler(request);
        }
        auto args = json::parse_value(request.payload_json);
        const json::Value* event = args ? args->find("event") : nullptr;
        const json::Value* payload = args ? args->find("payload") : nullptr;
        if (event == nullptr || event->kind != json::Kind::string || payload == nullptr ||
            payload->kind != json::Kind::string) {
            request.reply->reject("__test_emit takes {event, payload} as texts");
            return true;
        }
        std::shared_ptr<Reply> reply = std::move(request.reply);
        std::thread([&sink, reply, name = event->text, json = payload->text] {
            sink.emit(name, json);
            reply->resolve("null");
        }).detach();
        return true;
    };
}

// The toolkit's dialogs; in test runs that name an answers file, the scripted ones instead.
std::shared_ptr<DialogPresenter> dialog_presenter(std::function<void*()> parent_window) {
    const char* answers = std::getenv(dialog_answers_variable);
    if (answers != nullptr && *answers != '\0') {
        std::fprintf(stderr, "kestravine: test dialog answers from %s\n", answers);
        return make_scripted_dialog_presenter(answers, [](std::string_view line) {
            std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
        });
    }
    return make_toolkit_dialog_presenter(std::move(parent_window));
}

// Everything the running program keeps; it lives until the process ends.
struct Program {
    std::shared_ptr<MainLoop> loop = make_toolkit_main_loop();
    StateRegistry states;
    std::vector<std::shared_ptr<Facility>> facilities;
    std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
    std::shared_ptr<EventRegistry> events = std::make_shared<EventRegistry>();
    std::unique_ptr<RequestRouter> router;
    std::unique_ptr<SingleInstance> single_instance;
    std::unique_ptr<WebWindow> main_window;

    // Stands in for the window until it exists; events then have no listener anyway.
    struct WindowEvents : EventDelivery {
        Program* program;
        void deliver(uint64_t handler, std::string_view event, uint64_t id,
                     std::string_view payload) override {
            if (program->main_window) {
                program->main_window->deliver(handler, event, id, payload);
            }
        }
    };
    std::shared_ptr<WindowEvents> delivery = std::make_shared<WindowEvents>();
    std::unique_ptr<PageEventSink> sink;

    void run_exit_hooks() {
        if (single_instance) {
            single_instance->remove_socket();
        }
    }
};

// Brings the main window forward; runs on the single-instance listener's thread and only posts
// requests to the loop. The second start's arguments and directory are not used.
void on_second_instance(Program& program, SecondLaunch) {
    program.loop->post([&program] {
        if (program.main_window) {
            program.main_window->show();
            program.main_window->focus();
        }
    });
}

}

void run(int argc, char** argv) {
    static Program program;
    program.delivery->program = &program;
    program.sink = std::make_unique<PageEventSink>(program.loop, program.events, program.delivery);

    // 1. The builder: the per-launch invoke key.
    auto key = draw_invoke_key();
    if (!key) {
        fatal(key.error());
    }
    static bool automation = has_flag(argc, argv, "--automation");
    const char* hooks = std::getenv("KV_TEST_HOOKS");
    bool test_hooks = hooks != nullptr && std::string_view(hooks) == "1";
    if (test_hooks) {
        std::fprintf(stderr, "kestravine: test hooks on; invoke key %s\n", key->c_str());
    }

    // 2. Facilities, in their order: single-instance (set up in step 6), updater, opener,
    // process, dialog.
    std::vector<std::string> arguments(argv, argv + argc);
    static std::string program_file = program_path();
    auto updater = std::make_shared<UpdaterFacility>(
        program.resources, program.loop, program.delivery, [](std::function<void()> work) {
            commands::Runtime::shared().spawn_blocking(std::move(work));
        });
    program.facilities.push_back(updater);
    auto opener = std::make_shared<OpenerFacility>(
        std::shared_ptr<UriLauncher>(make_toolkit_uri_launcher()));
    program.facilities.push_back(opener);
    program.facilities.push_back(std::make_shared<ProcessFacility>(
        program_file, arguments, [] { program.run_exit_hooks(); }));
    program.facilities.push_back(std::make_shared<DialogFacility>(dialog_presenter([]() -> void* {
        return program.main_window ? program.main_window->native_window() : nullptr;
    })));

    // 3. The one deploy state.
    auto deploy_state = std::make_shared<engine::DeployState>();
    if (auto managed = program.states.manage(deploy_state); !managed) {
        fatal(managed.error());
    }

    // 4. The command handler.
    static commands::Services services{*deploy_state, *program.sink, commands::Runtime::shared()};
    CommandHandler handler = command_handler(services);
    if (test_hooks) {
        handler = with_test_hooks(std::move(handler), *program.sink);
    }

    // 5. The generated context, built on its own thread.
    auto built = build_context_on_its_thread();
    if (!built) {
        fatal(fmt::format("failed to create the generated context: {}", built.error()));
    }
    static AppContext context = std::move(*built);
    opener->set_scope(context.opener_scope);
    updater->configure(std::make_shared<updater::Updater>(
        updater::UpdaterSettings{context.updater.endpoints, context.updater.pubkey,
                                 context.identity.version, program_file},
        std::shared_ptr<updater::Transport>(updater::make_curl_transport(
            fmt::format("{}/{}", context.identity.package_name, context.identity.version)))));

    // 6. Build. The single-instance check comes first: a second start hands over and ends here
    // before the toolkit needs a display. Then the event loop, the built-in facilities and each
    // facility's start.
    if (auto socket_dir = private_single_instance_directory(std::getenv("XDG_RUNTIME_DIR"), geteuid())) {
        std::string path = *socket_dir + "/" + single_instance_socket_name(context.identity.identifier);
        auto [role, instance] = SingleInstance::start(
            path, {working_directory(), arguments},
            [](SecondLaunch launch) { on_second_instance(program, std::move(launch)); });
        if (role == LaunchRole::handed_over) {
            end_process(0);
        }
        program.single_instance = std::move(instance);
    }
    if (!gtk_init_check(&argc, &argv)) {
        program.run_exit_hooks();
        fatal("error while running the application: cannot open the display");
    }
    program.router = std::make_unique<RequestRouter>(
        *key, context.permissions,
        [](std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); });
    std::string webkit_version = fmt::format("{}.{}.{}", webkit_get_major_version(),
                                             webkit_get_minor_version(), webkit_get_micro_version());
    program.router->add_facility(std::make_shared<AppFacility>(context.identity, webkit_version));
    program.router->add_facility(std::make_shared<EventFacility>(program.events, program.delivery));
    program.router->add_facility(std::make_shared<ResourcesFacility>(program.resources));
    for (auto& facility : program.facilities) {
        program.router->add_facility(facility);
    }
    program.router->set_command_handler(std::move(handler));


    // 7. The loop; the window "main" once it is ready.
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* key = static_cast<std::string*>(data);
            const WindowConfig& config = context.windows.front();
            WebWindow::Options options;
            options.config = config;
            bool dev = context.page_build.use_dev_url;
            std::string origin = dev ? context.page_build.dev_url + "/" : std::string(page_origin);
            options.start_url = dev ? origin : origin + config.url;
            options.origins = {origin};
            options.bridge_script = bridge_script(*key, "linux");
            options.assets = context.assets;
            options.icon = context.window_icon;
            options.automation = automation;
            options.application_name = context.identity.product_name;
            options.application_version = context.identity.version;
            options.on_new_page = [] { program.events->forget_all(); };
            auto window = WebWindow::create(
                std::move(options),
                [](std::string key, Request request) {
                    program.router->route(key, std::move(request));
                },
                program.loop, [] { quit_toolkit(); });
            if (!window) {
                fatal(fmt::format("failed to create the window: {}", window.error()));
            }
            program.main_window = std::move(*window);
            delete key;
            return G_SOURCE_REMOVE;
        },
        new std::string(*key));
    run_toolkit();

    // 8. The loop has ended: exit hooks, then the process ends with the loop's code.
    program.run_exit_hooks();
    end_process(0);
}

}
