#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/ssh/session.h"
#include "json/fields.h"

namespace kv::engine {

// One container as "docker compose ps --format json" reports it; absent keys are empty.
struct PsRow {
    std::string service;
    std::string name;
    std::string state;
    std::string health;
};

const json::Table<PsRow>& json_table(json::Tag<PsRow>);

enum class RowCondition {
    Failed,
    Starting,
    Fine
};

// One trimmed line read as exactly one PsRow (object or array form); nothing otherwise.
std::optional<PsRow> parse_ps_row_line(std::string_view line);

// The rows of one ps output: the whole trimmed text as one JSON array of rows, or else one row
// per line, unreadable lines skipped. Empty output has no rows.
std::vector<PsRow> parse_ps_rows(std::string_view output);

// Failed for an unhealthy health or an exited, dead or restarting state; else starting for a
// starting health or a created or starting state; else fine. Compared lower-cased.
RowCondition classify_row(const PsRow& row);

// How an exited container ended, as docker inspect tells it.
struct ContainerExit {
    int code = 0;
    std::string restart_policy; // "no" (or empty), "on-failure", "always" or "unless-stopped"
};

// "NAME CODE [POLICY]" lines of docker inspect (a leading "/" of the name dropped) as the exit of
// each container; unreadable lines are skipped.
std::map<std::string, ContainerExit> parse_container_exits(std::string_view output);

// Whether the container is a one-shot that did its work: it exited with code 0 under a restart
// policy that lets it stay exited (none, "no" or "on-failure").
bool completed_one_shot(const ContainerExit& exit);

// What one attempt saw: a final verdict, or the pause before the next attempt.
struct HealthVerdict {
    enum class Kind {
        Healthy,
        Unhealthy,
        NoRows,
        Starting
    } kind;
    std::string text; // the success or failure text for Healthy and Unhealthy
};

// Judges one attempt's rows against the services the run asked for; exits holds how the exited
// containers ended, by container name. An exited row that is a completed one-shot is fine and
// counted apart; other failed rows, and on the final attempt rows still "created" (a container
// compose could not start), are named in "비정상 컨테이너: {}" (an exited one with its
// "(code {})"); services without a row in "컨테이너가 없는 서비스: {}" (both joined by "; "
// when both occur). Otherwise starting rows ask for another attempt, and all fine gives
// "{}개 컨테이너 정상 실행 중", followed by ", {}개 작업 완료 ({})" with the completed
// one-shots' labels when there are some. No rows when no service is asked for either is NoRows.
HealthVerdict judge_rows(const std::vector<PsRow>& rows, const std::vector<std::string>& services, bool final_attempt,
    const std::map<std::string, ContainerExit>& exits = {});

// Whether ps came from a docker compose that lacks the json format: nothing on stdout, and
// the flag refused by name, or the usage of ps printed without it (docker-compose 1.x,
// which exits 0 then).
bool lacks_json_format(std::string_view stdout_text, std::string_view stderr_text);

// "NAME COUNT" lines of docker inspect (a leading "/" of the name dropped) as the restart
// count of each container; unreadable lines are skipped.
std::map<std::string, long> parse_restart_counts(std::string_view output);

// Waits between attempts: 2 s when no rows came, 3 s while containers start. The app sleeps
// for real; tests pass their own to observe or shorten the pauses.
using HealthSleep = std::function<void(std::chrono::milliseconds)>;

// Asks the server for the stack's containers, at most six times, and judges them against the
// services the run's compose file starts. Runs "{prefix} docker compose -f docker-compose.yml
// ps --all --format json" (prefix: cd to the quoted remote directory and COMPOSE_PROJECT_NAME
// set to the quoted project name), reading stdout; the exited containers' exit codes and
// restart policies come from docker inspect under the prefix. A ps that fails fails the step with its output
// ("컨테이너 상태 확인 실패 (code {}): {}"), unless the server's compose lacks the json
// format: six such attempts give the skip text "상태 확인 생략(ps --format json 미지원)".
// A stack that looks fine is asked for its containers' restart counts (docker inspect under
// the prefix); when one has
// restarted, the counts are taken again after the starting pause, and one that went on
// restarting fails as "비정상 컨테이너: {}: 재시작 반복 ({}회)". Gives the success text for
// the caller's log, or the failure text for the step "health" (also the message of
// exec_remote when a command cannot be run). Six attempts with rows still health=starting
// count as success with their own text.
Result<std::string> check_health(SshSession& session, std::string_view compose_prefix,
    const std::vector<std::string>& services, const HealthSleep& sleep = {});
}
