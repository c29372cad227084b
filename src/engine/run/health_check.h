#pragma once

#include <chrono>
#include <functional>
#include <optional>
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

enum class RowCondition { Failed, Starting, Fine };

// One trimmed line read as exactly one PsRow (object or array form); nothing otherwise.
std::optional<PsRow> parse_ps_row_line(std::string_view line);

// The rows of one ps output: the whole trimmed text as one JSON array of rows, or else one row
// per line, unreadable lines skipped. Empty output has no rows.
std::vector<PsRow> parse_ps_rows(std::string_view output);

// Failed for an unhealthy health or an exited, dead or restarting state; else starting for a
// starting health or a created or starting state; else fine. Compared lower-cased.
RowCondition classify_row(const PsRow& row);

// What one attempt saw: a final verdict, or the pause before the next attempt.
struct HealthVerdict {
    enum class Kind { Healthy, Unhealthy, NoRows, Starting } kind;
    std::string text; // the success or failure text for Healthy and Unhealthy
};

// Judges one attempt's rows: any failed row names the failed ones ("비정상 컨테이너: {}");
// otherwise all fine gives "{}개 컨테이너 정상 실행 중".
HealthVerdict judge_rows(const std::vector<PsRow>& rows);

// Waits between attempts: 2 s when no rows came, 3 s while containers start. The app sleeps
// for real; tests pass their own to observe or shorten the pauses.
using HealthSleep = std::function<void(std::chrono::milliseconds)>;

// Asks the server for the stack's containers, at most six times, and judges them. Runs
// "{prefix} docker compose ps --format json" (prefix: cd to the quoted remote directory and
// COMPOSE_PROJECT_NAME set to the quoted project name), whatever its exit code, reading only
// stdout. Gives the success text for the caller's log, or the failure text for the step
// "health" (also the message of exec_remote when the command cannot be run). Six attempts
// without rows, or with rows still starting, count as success with their own texts.
Result<std::string> check_health(SshSession& session, std::string_view compose_prefix, const HealthSleep& sleep = {});

}
