#pragma once

#include <atomic>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/compose/versioned_image.h"
#include "engine/run/event_sink.h"
#include "engine/run/events.h"
#include "engine/ssh/session.h"
#include "records/types.h"

namespace kv::engine {

// The remote half of one deployment, built by the deploy command and consumed by
// run_remote_deploy on a blocking thread.
struct RemoteDeployJob {
    RemoteDeployJob(EventSink& events, const std::atomic<bool>& cancel_requested)
        : events(events)
        , cancel_requested(cancel_requested)
    {
    }

    EventSink& events;
    const std::atomic<bool>& cancel_requested; // only read here
    records::SshRuntime ssh;
    std::string deployment_id; // whose history entries bound the version and pruning keeps to its own
    std::string version;       // from the clock; raised once the server's versions are known
    std::string remote_path;
    std::string compose_path; // only to find the default environment file
    std::optional<std::string> env_file_path;
    std::string project;
    std::vector<VersionedImage> images; // every image this run built, in selection order, tagged with version
    std::string compose_yaml;           // the rewritten compose text naming those tags
    bool compress = true;
};

// The remote directory: the path with every trailing "/" removed; "~" and "~/rest" become
// "." and "rest" (relative to the login directory, where remote commands start), and a path
// beginning with "-" gets "./" before it.
std::string remote_directory(std::string_view remote_path);

// "cd {dir} && COMPOSE_PROJECT_NAME={project}", both values shell-quoted; each compose
// command is this, a blank and its words.
std::string compose_command_prefix(std::string_view remote_dir, std::string_view project);

// "mkdir -p {dir}"; the error is exec_remote's message or "원격 디렉터리 생성 실패: {}".
Status make_remote_directory(SshSession& session, std::string_view remote_dir);

// Writes the compose text to a private temporary file named after prefix, uploads it as
// "{dir}/docker-compose.yml" (mode 0644) and removes it whatever the upload gave. The error is
// "임시 compose 작성 실패: {}" or scp_upload's message.
Status upload_compose_text(SshSession& session, std::string_view temp_prefix, std::string_view compose_text,
    std::string_view remote_dir);

// How a deploy and a rollback end on the server: ("run-compose", "active"), restart_line, then
// under the prefix: docker compose version (a server without compose v2 fails with
// "원격에서 docker compose v2를 찾을 수 없습니다: {}"), config -q of the uploaded file (a
// refusal fails with "compose 파일 검증 실패: {}" before the running stack is touched), one
// up -d --remove-orphans (failing with "docker compose up 실패 (code {}): {}") and ps --all,
// every compose command naming docker-compose.yml and both its output streams logged;
// ("run-compose", "done"); then ("health", "active"), the health check of the services
// compose_yaml starts and its summary, ("health", "done").
StepResult restart_and_check_health(EventSink& events, SshSession& session, std::string_view prefix,
    std::string_view compose_yaml, std::string_view restart_line);

// The environment file to upload: env_file_path when not blank (untrimmed), else ".env"
// beside the compose file.
std::string environment_file_path(std::string_view compose_path, const std::optional<std::string>& env_file_path);

// What a remote phase deployed: the version it settled on, the images with their tags and the
// compose text naming them, as the history records them.
struct DeployedRun {
    std::string version;
    std::vector<VersionedImage> images;
    std::string compose_yaml;
};

using RemoteDeployResult = std::expected<DeployedRun, StepError>;

// Settles the version (settle_version; the tags and the compose text follow it when it rises),
// transfers and tags the images, then, holding the remote directory's lock, uploads
// docker-compose.yml and the environment file (replaced whole, mode 0600: it carries
// secrets), restarts the stack, checks its health and prunes old versions (keeping what
// other deployments' history names), reporting each step. Gives the first failure as the
// run's StepError.
RemoteDeployResult run_remote_deploy(RemoteDeployJob job);

}
