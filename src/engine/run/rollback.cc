/*
 * Rolls a deployment back to a recorded history entry. run_rollback finds the entry by id in the
 * loaded history, marks build and transfer done because the images are already on the server, and
 * passes the entry to run_remote_rollback. That function connects, creates the remote directory
 * and takes its lock. While holding the lock it checks the entry's images and uploads the entry's
 * compose text. The lock lives in the local `lock` until the function returns, so it is still held
 * during restart_and_check_health.
 */
#include "engine/run/rollback.h"

#include <fmt/format.h>

#include "engine/compose/project.h"
#include "engine/run/remote_deploy.h"
#include "engine/run/remote_lock.h"
#include "engine/ssh/channel.h"
#include "engine/ssh/connect.h"
#include "engine/ssh/shell_quote.h"

namespace kv::engine {
namespace {

// Every versioned tag the entry names must still be on the server (pruning keeps only the
// newest), or compose down would take the running stack away and up could not replace it.
Status require_versioned_images(SshSession& session, const std::vector<HistoryImage>& images)
{
    // Missing tags are collected rather than failing on the first, so the error names all of them
    // at once.
    std::vector<std::string> missing;
    for (const HistoryImage& image : images) {
        // The braces are doubled for fmt, so the remote command receives '{{.Id}}' as docker's
        // template. The `--` keeps an image name beginning with '-' from being read as an option.
        // A failure to run the command at all ends the check through TRY.
        auto found = TRY(exec_remote(session, fmt::format("docker image inspect --format '{{{{.Id}}}}' -- {}", shell_quote(image.image))));
        if (found.exit_code == 0)
            continue;
        // Only a "No such image" refusal counts as missing. Any other nonzero exit fails the check
        // with both output streams.
        if (found.stderr_text.find("No such image") == std::string::npos)
            return fail(fmt::format("이미지 확인 실패: {}", combined_output(found)));
        missing.push_back(image.image);
    }
    if (!missing.empty())
        return fail(fmt::format("서버에 이미지가 없어 롤백할 수 없습니다: {}", fmt::join(missing, ", ")));
    return {};
}

}

StepResult run_remote_rollback(EventSink& events, const std::atomic<bool>& cancel_requested,
    const records::SshRuntime& ssh, const HistoryEntry& entry)
{
    records::SshRuntime settings = with_run_defaults(ssh);
    // The recorded path is normalised the same way for mkdir, the lock and the upload, e.g.
    // "~/app/" becomes "app" relative to the login directory.
    std::string remote_dir = remote_directory(entry.remote_path);

    // A rollback transfers no images, so connecting, locking, checking and uploading are all
    // reported under TransferConfig.
    emit_deploy_step(events, DeployStep::TransferConfig, StepStatus::Active);
    emit_deploy_log(events, "\n📄 Restoring compose file...\n");
    auto session = connect_ssh(settings, RunCancel{cancel_requested, "롤백이 취소되었습니다."},
        [&events](std::string_view line) { emit_deploy_log(events, line); });
    if (!session)
        return step_error(DeployStep::TransferConfig, session.error());
    emit_deploy_log(events, "✓ SSH connected\n");
    // The lock file lives inside the directory, so the directory must exist before
    // lock_remote_directory is called.
    if (Status made = make_remote_directory(*session, remote_dir); !made)
        return step_error(DeployStep::TransferConfig, made.error());
    auto lock = lock_remote_directory(events, *session, remote_dir, RunCancel{cancel_requested, "롤백이 취소되었습니다."});
    if (!lock)
        return step_error(DeployStep::TransferConfig, lock.error());
    // Under the lock, so that a deploy's pruning cannot take an image between check and restart.
    if (Status present = require_versioned_images(*session, entry.images); !present)
        return step_error(DeployStep::TransferConfig, present.error());
    if (Status uploaded = upload_compose_text(*session, "kestravine-rollback-", entry.compose_yaml, remote_dir); !uploaded)
        return step_error(DeployStep::TransferConfig, uploaded.error());
    emit_deploy_log(events, "✓ docker-compose.yml restored\n");
    emit_deploy_step(events, DeployStep::TransferConfig, StepStatus::Done);

    // This is the last point where a cancel is honoured. restart_and_check_health takes no cancel
    // flag and runs to its end.
    if (cancel_requested.load())
        return step_error(DeployStep::RunCompose, "롤백이 취소되었습니다.");

    std::string prefix = compose_command_prefix(remote_dir, usable_project_name(entry.project));
    return restart_and_check_health(events, *session, prefix, entry.compose_yaml, "\n🔄 Restarting containers...\n");
}

Result<records::DeployResult> run_rollback(EventSink& events, DeployState& state, std::string_view history_id,
    const records::SshRuntime& ssh)
{
    // exchange(false) clears a cancel left over from an earlier run, so only a request made during
    // this rollback stops it.
    state.cancel_requested.exchange(false);
    emit_deploy_step(events, DeployStep::Start, StepStatus::Active);
    emit_deploy_log(events, "↩️  Starting rollback...\n");

    // A history that cannot be loaded is returned as the run's error, without reporting any step
    // as failed.
    std::vector<HistoryEntry> history = TRY(load_history());
    const HistoryEntry* entry = nullptr;
    // Ids are compared exactly. If ids repeat, the first entry in loaded order is used.
    for (const auto& candidate : history) {
        if (candidate.id == history_id) {
            // entry points into history, which lives until this function returns, so the pointer
            // stays valid through the remote phase.
            entry = &candidate;
            break;
        }
    }
    // An unknown id is a step error under Start, unlike a history load failure.
    if (!entry)
        return report_step_error(events, StepError{DeployStep::Start, "히스토리 항목을 찾을 수 없습니다."});

    emit_deploy_log(events, fmt::format("Rolling back to version {} ({} images)\n", entry->version, entry->images.size()));
    emit_deploy_step(events, DeployStep::Start, StepStatus::Done);
    // Build and transfer are marked done without work, so every step before TransferConfig is
    // reported as finished.
    emit_deploy_step(events, DeployStep::Build, StepStatus::Done);
    emit_deploy_step(events, DeployStep::TransferImages, StepStatus::Done);

    if (auto remote = run_remote_rollback(events, state.cancel_requested, ssh, *entry); !remote)
        return report_step_error(events, std::move(remote.error()));
    emit_deploy_step(events, DeployStep::Done, StepStatus::Done);
    emit_deploy_log(events, "\n✅ Rollback completed!\n");
    return records::DeployResult{true, std::nullopt};
}

}
