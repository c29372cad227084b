#include "engine/run/build_images.h"

#include <array>
#include <chrono>
#include <csignal>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/path.h"
#include "base/trim.h"
#include "engine/compose/project.h"
#include "engine/local/cancellable_wait.h"
#include "engine/local/login_path.h"
#include "engine/local/process_lines.h"

namespace kv::engine {

namespace {

constexpr std::string_view cancelled_text = "배포가 취소되었습니다.";

// How long a cancelled build has to end on the termination request before its whole process
// group is killed.
constexpr std::chrono::milliseconds cancel_grace{1000};

std::vector<std::string> buildx_arguments(std::string_view compose_dir, const records::BuildOptions& options,
    const std::optional<std::string>& platform, const records::ImageInfo& image)
{
    std::vector<std::string> arguments{"buildx", "build", "-t", image.image};
    if (platform) {
        arguments.push_back("--platform");
        arguments.push_back(*platform);
    }
    std::string context = base::join_path(compose_dir, image.build_context.value_or("."));
    if (image.dockerfile) {
        arguments.push_back("-f");
        arguments.push_back(base::join_path(context, *image.dockerfile));
    }
    for (const auto& secret : options.build_secrets) {
        if (secret.id.empty())
            continue;
        if (secret.src) {
            arguments.push_back("--secret");
            arguments.push_back(fmt::format("id={},src={}", secret.id, base::join_path(compose_dir, *secret.src)));
        } else if (secret.env) {
            arguments.push_back("--secret");
            arguments.push_back(fmt::format("id={},env={}", secret.id, *secret.env));
        }
    }
    for (const auto& argument : options.build_args) {
        if (argument.key.empty())
            continue;
        arguments.push_back("--build-arg");
        arguments.push_back(fmt::format("{}={}", argument.key, argument.value));
    }
    arguments.push_back("--load");
    arguments.push_back(context);
    return arguments;
}

// The compose file as docker compose, started in the file's folder, reads it: an absolute path
// as it is, a relative one by its name in that folder ("./" keeps a leading "-" from reading as
// an option).
std::string compose_file_argument(std::string_view compose_path)
{
    if (compose_path.starts_with('/'))
        return std::string(compose_path);
    size_t slash = compose_path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? compose_path : compose_path.substr(slash + 1);
    return fmt::format("./{}", name);
}

void record_build_child(DeployState& state, std::optional<pid_t> pid)
{
    std::lock_guard guard(state.build_child_lock);
    state.build_child_pid = pid;
}

std::unexpected<StepError> build_error(std::string message)
{
    return step_error(DeployStep::Build, std::move(message));
}

// Every line of the pipe as the "deploy-log" chunk "{line}\n".
void stream_child_lines(EventSink& sink, base::FileDescriptor pipe)
{
    forward_child_lines(std::move(pipe), [&sink](std::string_view line) {
        std::string chunk(line);
        chunk += '\n';
        emit_deploy_log(sink, chunk);
    });
}

using OutputReaders = std::array<std::jthread, 2>;

// One reader thread for standard output, one for standard error. When a thread cannot be
// started the build is killed, so that a reader already running sees its pipe end and is
// joined instead of waiting for the whole build.
Result<OutputReaders> start_output_readers(EventSink& sink, ChildProcess& child)
{
    OutputReaders readers;
    try {
        readers[0] = std::jthread(stream_child_lines, std::ref(sink), std::move(*child.take_stdout()));
        readers[1] = std::jthread(stream_child_lines, std::ref(sink), std::move(*child.take_stderr()));
    } catch (const std::system_error& error) {
        (void)child.kill();
        return fail(error.what());
    }
    return readers;
}

void join_all(OutputReaders& readers)
{
    for (std::jthread& reader : readers) {
        if (reader.joinable())
            reader.join();
    }
}

}

BuildProcess plan_build(std::string_view compose_path, const std::optional<records::BuildOptions>& options,
    const records::ImageInfo& image, std::string_view search_path)
{
    static const records::BuildOptions no_options;
    const records::BuildOptions& chosen = options ? *options : no_options;
    std::optional<std::string> platform;
    if (chosen.platform && !base::trim_view(*chosen.platform).empty())
        platform = chosen.platform;
    std::string compose_dir = compose_directory(compose_path);

    BuildProcess build;
    build.spec.program = "docker";
    build.spec.working_directory = compose_dir;
    build.spec.stdout_mode = Stdio::Pipe;
    build.spec.stderr_mode = Stdio::Pipe;
    // docker compose leaves its docker build children to be re-parented when it ends; the
    // group holds them for a cancel.
    build.spec.group = ProcessGroup::Own;
    bool use_buildx = !chosen.build_args.empty() || !chosen.build_secrets.empty() || platform;
    if (use_buildx) {
        build.log_line = fmt::format("Building image: {} (service: {}){}...\n", image.image, image.service,
            platform ? fmt::format(" [platform: {}]", *platform) : std::string());
        build.spec.arguments = buildx_arguments(compose_dir, chosen, platform, image);
        build.spec.environment_overrides = {{"PATH", std::string(search_path)}, {"DOCKER_BUILDKIT", "1"}};
    } else {
        build.log_line = fmt::format("Building service: {}...\n", image.service);
        // Without -f compose would read its own default names in the folder (compose.yaml first,
        // an override file merged in), not the file the user chose.
        build.spec.arguments = {"compose", "-f", compose_file_argument(compose_path), "build", image.service};
        build.spec.environment_overrides = {{"PATH", std::string(search_path)},
            {"COMPOSE_PROJECT_NAME", compose_project_name(compose_path)}};
    }
    return build;
}

StepResult build_images(EventSink& sink, DeployState& state, std::string_view compose_path,
    const std::optional<records::BuildOptions>& options, std::span<const records::ImageInfo> build_list)
{
    for (const auto& image : build_list) {
        if (state.cancel_requested.load())
            return build_error(std::string(cancelled_text));
        auto search_path = cached_login_path(state.cancel_requested);
        if (!search_path)
            return build_error(std::string(cancelled_text));
        BuildProcess build = plan_build(compose_path, options, image, *search_path);
        emit_deploy_log(sink, build.log_line);
        auto child = ChildProcess::spawn(build.spec);
        if (!child)
            return build_error(fmt::format("docker 실행 실패: {}", child.error()));
        record_build_child(state, child->id());

        auto readers = start_output_readers(sink, *child);
        if (!readers) {
            record_build_child(state, std::nullopt);
            return build_error(fmt::format("docker 실행 실패: {}", readers.error()));
        }
        auto status = wait_unless_cancelled(*child, state.cancel_requested, cancel_grace);
        if (!status) {
            // The readers end once the killed process's pipes close.
            (void)child->signal_group(SIGKILL);
            join_all(*readers);
            record_build_child(state, std::nullopt);
            return build_error(fmt::format("빌드 프로세스 대기 실패: {}", status.error()));
        }
        join_all(*readers);
        record_build_child(state, std::nullopt);

        if (state.cancel_requested.load())
            return build_error(std::string(cancelled_text));
        if (!status->success())
            return build_error(fmt::format("빌드 실패 (code {})", status->code_or_minus_one()));
        emit_deploy_log(sink, fmt::format("✓ Build completed: {}\n", image.service));
    }
    return {};
}

}
