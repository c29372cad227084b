#include "engine/run/remote_deploy.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/trim.h"
#include "engine/compose/project.h"
#include "engine/compose/temp_file.h"
#include "engine/run/build_images.h"
#include "engine/run/default_env_file.h"
#include "engine/run/health_check.h"
#include "engine/run/image_stream.h"
#include "engine/run/image_versions.h"
#include "engine/run/services_to_run.h"
#include "engine/ssh/channel.h"
#include "engine/ssh/connect.h"
#include "engine/ssh/scp.h"
#include "engine/ssh/shell_quote.h"

namespace kv::engine {

namespace {

// A path holding a NUL names no file: the system call would look at a shorter path.
bool path_exists(const std::string& path)
{
    struct stat info {};
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &info) == 0;
}

constexpr std::string_view cancelled_text = "배포가 취소되었습니다.";
constexpr mode_t compose_file_mode = 0644;
constexpr mode_t environment_file_mode = 0600;

// The environment file to upload, opened once: nothing when there is none to upload. The
// chosen file is skipped silently when it cannot be found, as the default one is.
Result<std::optional<base::FileDescriptor>> open_environment_file(
    EventSink& events, const std::string& env_file, const RemoteDeployJob& job)
{
    if (job.env_file_path && !base::trim_view(*job.env_file_path).empty()) {
        auto file = base::open_regular(env_file, O_RDONLY, 0, env_file);
        if (!file && !path_exists(env_file))
            return std::nullopt;
        if (!file)
            return fail(fmt::format("로컬 파일 읽기 실패: {}", file.error()));
        return std::optional(std::move(*file));
    }
    DefaultEnvFile judged = judge_default_env_file(env_file, compose_directory(job.compose_path));
    if (judged.kind == DefaultEnvFile::Kind::Skip)
        emit_deploy_log(events, fmt::format("⚠ .env 업로드 생략: {}\n", judged.reason));
    if (judged.kind != DefaultEnvFile::Kind::Upload)
        return std::nullopt;
    if (!judged.open_error.empty())
        return fail(fmt::format("로컬 파일 읽기 실패: {}", judged.open_error));
    return std::optional(std::move(judged.file));
}

Status restart_compose(EventSink& events, SshSession& session, std::string_view prefix)
{
    for (std::string_view words : {"docker compose down", "docker compose up -d"}) {
        auto output = TRY(exec_remote(session, fmt::format("{} {}", prefix, words)));
        emit_deploy_log(events, output.stdout_text.empty() ? output.stderr_text : output.stdout_text);
    }
    auto status = TRY(exec_remote(session, fmt::format("{} docker compose ps", prefix)));
    emit_deploy_log(events, "\n📊 Container status:\n");
    emit_deploy_log(events, status.stdout_text);
    return {};
}

}

std::string remote_directory(std::string_view remote_path)
{
    while (remote_path.ends_with('/'))
        remote_path.remove_suffix(1);
    // Remote commands and uploads start in the login directory, so "~" is simply where they
    // already are; the quoted path would otherwise name a directory called "~".
    if (remote_path == "~" || remote_path.starts_with("~/")) {
        remote_path.remove_prefix(1);
        while (remote_path.starts_with('/'))
            remote_path.remove_prefix(1);
        if (remote_path.empty())
            return ".";
    }
    // mkdir, cd and scp would read a leading "-" as an option.
    if (remote_path.starts_with('-'))
        return fmt::format("./{}", remote_path);
    return std::string(remote_path);
}

std::string compose_command_prefix(std::string_view remote_dir, std::string_view project)
{
    return fmt::format("cd {} && COMPOSE_PROJECT_NAME={}", shell_quote(remote_dir), shell_quote(project));
}

Status make_remote_directory(SshSession& session, std::string_view remote_dir)
{
    auto made = TRY(exec_remote(session, fmt::format("mkdir -p {}", shell_quote(remote_dir))));
    if (made.exit_code != 0)
        return fail(fmt::format("원격 디렉터리 생성 실패: {}", base::trim(made.stderr_text)));
    return {};
}

Status upload_compose_text(SshSession& session, std::string_view temp_prefix, std::string_view compose_text,
    std::string_view remote_dir)
{
    auto file = TempComposeFile::create(temp_prefix, compose_text);
    if (!file)
        return fail(fmt::format("임시 compose 작성 실패: {}", file.error()));
    // Sent from the file as written: its name is not looked up again.
    Status uploaded = ::lseek(file->descriptor(), 0, SEEK_SET) == 0
        ? scp_upload_file(session, file->descriptor(), file->path().native(),
            fmt::format("{}/docker-compose.yml", remote_dir), compose_file_mode)
        : fail(fmt::format("로컬 파일 읽기 실패: {}", base::os_error_text(errno)));
    file->remove();
    return uploaded;
}

StepResult restart_and_check_health(EventSink& events, SshSession& session, std::string_view prefix,
    std::string_view compose_yaml, std::string_view restart_line)
{
    emit_deploy_step(events, DeployStep::RunCompose, StepStatus::Active);
    emit_deploy_log(events, restart_line);
    if (Status restarted = restart_compose(events, session, prefix); !restarted)
        return step_error(DeployStep::RunCompose, restarted.error());
    emit_deploy_step(events, DeployStep::RunCompose, StepStatus::Done);

    emit_deploy_step(events, DeployStep::Health, StepStatus::Active);
    emit_deploy_log(events, "\n🩺 Health check...\n");
    auto health = check_health(session, prefix, services_to_run(compose_yaml));
    if (!health)
        return step_error(DeployStep::Health, health.error());
    emit_deploy_log(events, fmt::format("✓ {}\n", *health));
    emit_deploy_step(events, DeployStep::Health, StepStatus::Done);
    return {};
}

std::string environment_file_path(std::string_view compose_path, const std::optional<std::string>& env_file_path)
{
    if (env_file_path && !base::trim_view(*env_file_path).empty())
        return *env_file_path;
    return base::join_path(compose_directory(compose_path), ".env");
}

StepResult run_remote_deploy(RemoteDeployJob job)
{
    EventSink& events = job.events;
    const std::atomic<bool>& cancel_requested = job.cancel_requested;
    std::string remote_dir = remote_directory(job.remote_path);
    records::SshRuntime settings = with_run_defaults(job.ssh);
    bool has_images = !job.images.empty();
    DeployStep first_step = has_images ? DeployStep::TransferImages : DeployStep::TransferConfig;

    if (has_images) {
        emit_deploy_step(events, DeployStep::TransferImages, StepStatus::Active);
        emit_deploy_log(events, job.compress ? "\n📦 Transferring images (gzip)...\n" : "\n📦 Transferring images...\n");
    }
    auto session = connect_ssh(settings, RunCancel{cancel_requested, cancelled_text},
        [&events](std::string_view line) { emit_deploy_log(events, line); });
    if (!session)
        return step_error(first_step, session.error());
    emit_deploy_log(events, "✓ SSH connected\n");

    for (const VersionedImage& image : job.images) {
        if (Status sent = transfer_image(events, *session, cancel_requested, image, job.compress); !sent)
            return step_error(DeployStep::TransferImages, sent.error());
    }
    emit_deploy_step(events, DeployStep::TransferImages, StepStatus::Done);
    if (cancel_requested.load())
        return step_error(DeployStep::TransferConfig, std::string(cancelled_text));

    emit_deploy_step(events, DeployStep::TransferConfig, StepStatus::Active);
    emit_deploy_log(events, "\n📄 Transferring configuration files...\n");
    if (Status made = make_remote_directory(*session, remote_dir); !made)
        return step_error(DeployStep::TransferConfig, made.error());
    if (Status uploaded = upload_compose_text(*session, "kestravine-compose-", job.compose_yaml, remote_dir); !uploaded)
        return step_error(DeployStep::TransferConfig, uploaded.error());
    emit_deploy_log(events, "✓ docker-compose.yml transferred\n");
    std::string env_file = environment_file_path(job.compose_path, job.env_file_path);
    auto env = open_environment_file(events, env_file, job);
    if (!env)
        return step_error(DeployStep::TransferConfig, env.error());
    if (*env) {
        Status uploaded
            = scp_upload_file(*session, (*env)->get(), env_file, fmt::format("{}/.env", remote_dir), environment_file_mode);
        if (!uploaded)
            return step_error(DeployStep::TransferConfig, uploaded.error());
        emit_deploy_log(events, "✓ .env file transferred\n");
    }
    emit_deploy_step(events, DeployStep::TransferConfig, StepStatus::Done);
    if (cancel_requested.load())
        return step_error(DeployStep::RunCompose, std::string(cancelled_text));

    std::string prefix = compose_command_prefix(remote_dir, job.project);
    if (auto restarted = restart_and_check_health(
            events, *session, prefix, job.compose_yaml, "\n🔄 Running docker-compose on server...\n");
        !restarted)
        return restarted;

    if (has_images)
        prune_old_versions(*session, job.images, events);
    return {};
}

}
