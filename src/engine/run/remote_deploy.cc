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
#include "engine/compose/rewrite.h"
#include "engine/compose/temp_file.h"
#include "engine/run/build_images.h"
#include "engine/run/default_env_file.h"
#include "engine/run/health_check.h"
#include "engine/run/history.h"
#include "engine/run/image_stream.h"
#include "engine/run/image_versions.h"
#include "engine/run/remote_compose.h"
#include "engine/run/remote_lock.h"
#include "engine/run/run_version.h"
#include "engine/run/services_to_run.h"
#include "engine/ssh/channel.h"
#include "engine/ssh/connect.h"
#include "engine/ssh/scp.h"
#include "engine/ssh/scp_replace.h"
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

// Moves the job to the settled version: its tags, and the compose text that names them.
Status adopt_version(RemoteDeployJob& job, std::string version)
{
    if (version == job.version)
        return {};
    job.version = std::move(version);
    if (job.images.empty())
        return {};
    for (VersionedImage& image : job.images)
        image.tag = versioned_tag(image.image, job.version);
    job.compose_yaml = TRY(rewrite_compose(job.compose_yaml, job.images));
    return {};
}

// Gives the images the newer version that overtaken_version chose, tagging the ids this run
// sent (through its own tags, which no other run moves) and dropping the older tags.
Status catch_up_version(EventSink& events, SshSession& session, RemoteDeployJob& job)
{
    auto newer = overtaken_version(events, session, job.version, job.images, job.deployment_id);
    if (!newer)
        return {};
    std::vector<std::string> older_tags;
    for (const VersionedImage& image : job.images) {
        std::string tag = versioned_tag(image.image, *newer);
        auto tagged = TRY(exec_remote(session, fmt::format("docker tag {} {}", shell_quote(image.tag), shell_quote(tag))));
        if (tagged.exit_code != 0)
            return fail(fmt::format("이미지 버전 태깅 실패: {}", base::trim(tagged.stderr_text)));
        older_tags.push_back(image.tag);
    }
    (void)exec_remote(session, version_removal_command(older_tags));
    return adopt_version(job, std::move(*newer));
}

// The tags other deployments' history names stay: their rollbacks need them. Without the
// history nothing is known to be free, so nothing is pruned.
void prune_keeping_other_deployments(EventSink& events, SshSession& session, const RemoteDeployJob& job)
{
    auto history = load_history();
    if (!history) {
        emit_deploy_log(events, fmt::format("\n⚠ 옛 이미지 정리 생략 — {}\n", history.error()));
        return;
    }
    prune_old_versions(session, job.images, tags_of_other_deployments(*history, job.deployment_id), events);
}

// Compose writes its progress to stderr and its answers to stdout; the log gets both.
void log_both_streams(EventSink& events, const RemoteOutput& output)
{
    if (!output.stdout_text.empty())
        emit_deploy_log(events, output.stdout_text);
    if (!output.stderr_text.empty())
        emit_deploy_log(events, output.stderr_text);
}

// What a refusing compose said: its stderr, or both streams when stderr is empty.
std::string refusal_text(const RemoteOutput& output)
{
    std::string text = base::trim(output.stderr_text);
    return text.empty() ? combined_output(output) : text;
}

// Docker without the compose v2 plugin refuses "compose" as an unknown command.
Status require_compose(SshSession& session, std::string_view prefix)
{
    auto version = TRY(exec_remote(session, fmt::format("{} docker compose version", prefix)));
    if (version.exit_code != 0)
        return fail(fmt::format("원격에서 docker compose v2를 찾을 수 없습니다: {}", refusal_text(version)));
    return {};
}

// The server's compose reads the uploaded file before the running stack is touched, so a file
// it refuses leaves the old stack running.
Status check_compose_file(EventSink& events, SshSession& session, std::string_view prefix)
{
    auto checked = TRY(exec_remote(session, remote_compose_command(prefix, "config -q")));
    log_both_streams(events, checked);
    if (checked.exit_code != 0)
        return fail(fmt::format("compose 파일 검증 실패: {}", refusal_text(checked)));
    return {};
}

// One up replaces the stack in place: compose recreates what changed and removes the services
// the file no longer has, so no failure between two commands can leave the stack down.
Status restart_compose(EventSink& events, SshSession& session, std::string_view prefix)
{
    TRY(require_compose(session, prefix));
    TRY(check_compose_file(events, session, prefix));
    auto up = TRY(exec_remote(session, remote_compose_command(prefix, "up -d --remove-orphans")));
    log_both_streams(events, up);
    if (up.exit_code != 0)
        return fail(fmt::format("docker compose up 실패 (code {}): {}", up.exit_code, refusal_text(up)));
    auto status = TRY(exec_remote(session, remote_compose_command(prefix, "ps --all")));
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

RemoteDeployResult run_remote_deploy(RemoteDeployJob job)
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
    if (Status settled = adopt_version(job, settle_version(events, *session, job.version, job.images, job.deployment_id));
        !settled)
        return step_error(first_step, settled.error());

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
    auto lock = lock_remote_directory(events, *session, remote_dir, RunCancel{cancel_requested, cancelled_text});
    if (!lock)
        return step_error(DeployStep::TransferConfig, lock.error());
    if (Status caught_up = catch_up_version(events, *session, job); !caught_up)
        return step_error(DeployStep::TransferConfig, caught_up.error());
    if (Status uploaded = upload_compose_text(*session, "kestravine-compose-", job.compose_yaml, remote_dir); !uploaded)
        return step_error(DeployStep::TransferConfig, uploaded.error());
    emit_deploy_log(events, "✓ docker-compose.yml transferred\n");
    std::string env_file = environment_file_path(job.compose_path, job.env_file_path);
    auto env = open_environment_file(events, env_file, job);
    if (!env)
        return step_error(DeployStep::TransferConfig, env.error());
    if (*env) {
        Status uploaded
            = scp_replace(*session, (*env)->get(), env_file, fmt::format("{}/.env", remote_dir), environment_file_mode);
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
        return std::unexpected(restarted.error());

    if (has_images)
        prune_keeping_other_deployments(events, *session, job);
    return DeployedRun{job.version, job.images, job.compose_yaml};
}

}
