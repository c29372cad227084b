/*
 * Runs one deployment from start to end. It clears leftover cancel state, reads and checks the
 * compose file, and builds the selected images that have a Dockerfile. It then rewrites the
 * compose text with versioned tags, hands the remote part to run_remote_deploy and appends the
 * outcome to the history. Each step is announced Active, then Done; the first failure is reported
 * with its step and ends the run.
 */
#include "engine/run/deploy.h"

#include <fmt/format.h>

#include "base/clock.h"
#include "base/file.h"
#include "base/u128.h"
#include "base/utf8.h"
#include "engine/compose/analysis.h"
#include "engine/compose/project.h"
#include "engine/compose/rewrite.h"
#include "engine/run/build_images.h"
#include "engine/run/events.h"
#include "engine/run/history.h"
#include "engine/run/option_like_names.h"
#include "engine/run/remote_deploy.h"

namespace kv::engine {

namespace {

Result<std::string> read_compose_text(const std::string& path)
{
    auto bytes = base::read_whole_file(path, compose_file_limit, path);
    if (!bytes)
        return fail(fmt::format("compose 파일 로드 실패: {}", bytes.error()));
    // Text that is not UTF-8 is refused before any build starts.
    if (!base::is_valid_utf8(*bytes))
        return fail("compose 파일 로드 실패: stream did not contain valid UTF-8");
    return bytes;
}

}

records::DeployResult run_deploy(EventSink& events, DeployState& state, const records::DeployConfig& config)
{
    // Clears a cancel left over from an earlier run; deploy_cancel sets the flag again.
    state.cancel_requested.exchange(false);
    {
        // Forgets a build id from an earlier run, so an early cancel signals nothing stale.
        std::lock_guard guard(state.build_child_lock);
        state.build_child_pid.reset();
    }

    emit_deploy_step(events, DeployStep::Start, StepStatus::Active);
    emit_deploy_log(events, "🚀 Starting deployment...\n");
    const records::SshRuntime& ssh = config.ssh_config;
    emit_deploy_log(events,
        fmt::format("Target: {}@{}:{} → {}\n\n", ssh.username, ssh.host, ssh.port == 0 ? 22 : ssh.port, config.remote_path));

    auto compose_text = read_compose_text(config.compose_path);
    if (!compose_text)
        return report_step_error(events, StepError{DeployStep::Start, compose_text.error()});
    std::vector<records::ImageInfo> build_list;
    for (const auto& image : config.selected_images) {
        if (image.has_dockerfile)
            build_list.push_back(image);
    }
    // Checked before Start is marked done, so a refusal fails the Start step.
    if (Status names = refuse_option_like_names(build_list); !names)
        return report_step_error(events, StepError{DeployStep::Start, names.error()});
    emit_deploy_step(events, DeployStep::Start, StepStatus::Done);

    if (!build_list.empty()) {
        emit_deploy_step(events, DeployStep::Build, StepStatus::Active);
        auto built = build_images(events, state, config.compose_path, config.build_options, build_list);
        if (!built)
            return report_step_error(events, std::move(built.error()));
    }
    // Marked done also when nothing needed building.
    emit_deploy_step(events, DeployStep::Build, StepStatus::Done);

    // One version, the current Unix time in milliseconds written in decimal, tags every built
    // image and is passed to the remote job.
    std::string version = base::u128_decimal(base::unix_millis());
    std::string project = compose_project_name(config.compose_path);
    std::vector<VersionedImage> images;
    for (const auto& image : build_list)
        images.push_back(VersionedImage{image.service, image.image, versioned_tag(image.image, version)});

    auto rewritten = rewrite_compose(*compose_text, images);
    // A rewrite failure counts against the TransferConfig step.
    if (!rewritten)
        return report_step_error(events, StepError{DeployStep::TransferConfig, rewritten.error()});

    RemoteDeployJob job{events, state.cancel_requested};
    job.ssh = ssh;
    job.deployment_id = config.deployment_id;
    job.version = version;
    job.remote_path = config.remote_path;
    job.compose_path = config.compose_path;
    job.env_file_path = config.env_file_path;
    job.project = project;
    job.images = images;
    job.compose_yaml = *rewritten;
    job.compress = config.compress;
    auto deployed = run_remote_deploy(std::move(job));
    if (!deployed)
        return report_step_error(events, std::move(deployed.error()));
    // History records the version, compose text and images that the remote deploy returned.
    append_history(HistoryRun{config.deployment_id, deployed->version, config.remote_path, project, deployed->compose_yaml,
                       deployed->images},
        events);
    emit_deploy_step(events, DeployStep::Done, StepStatus::Done);
    emit_deploy_log(events, "\n✅ Deployment completed successfully!\n");
    return records::DeployResult{true, std::nullopt};
}

}
