/*
 * Decides whether a deployed compose stack came up. check_health polls "compose ps" as JSON up to
 * six times and parses the rows, whether they come as one array or one per line. It asks docker
 * inspect how the exited containers ended, and judge_rows turns the rows, exits and expected
 * services into a verdict. A healthy verdict is checked again against restart counts taken twice
 * around a pause, so a crash-looping container fails. NoRows and Starting verdicts pause and
 * retry, and the pause can be replaced through HealthSleep.
 */
#include "engine/run/health_check.h"

#include <algorithm>
#include <charconv>
#include <thread>

#include <fmt/format.h>

#include "base/trim.h"
#include "base/unicode_case.h"
#include "engine/local/text_lines.h"
#include "engine/run/remote_compose.h"
#include "engine/ssh/channel.h"
#include "engine/ssh/shell_quote.h"

namespace kv::engine {
namespace {

// Attempts are numbered 0 to 5, so there are at most six ps calls, and index 5 is the one judged
// as final.
constexpr int last_attempt = 5;
constexpr std::chrono::milliseconds no_rows_pause{2000};
constexpr std::chrono::milliseconds starting_pause{3000};

// Prefers the compose service name; a row without one (an absent key reads as empty) falls back to
// the container name.
std::string row_label(const PsRow& row)
{
    return row.service.empty() ? row.name : row.service;
}

// Only rows whose state is exited are looked up, by container name; a row with no inspect entry
// gets null and is judged by its state alone.
const ContainerExit* exit_of(const PsRow& row, const std::map<std::string, ContainerExit>& exits)
{
    if (base::unicode_lowercase(row.state) != "exited")
        return nullptr;
    auto found = exits.find(row.name);
    return found == exits.end() ? nullptr : &found->second;
}

// Example: service "web", state "exited", empty health and exit code 137 give "web: exited (code
// 137)"; state "running" with health "unhealthy" gives "web: running/unhealthy".
std::string failure_entry(const PsRow& row, const ContainerExit* exit)
{
    std::string entry = row.health.empty() ? fmt::format("{}: {}", row_label(row), row.state)
                                           : fmt::format("{}: {}/{}", row_label(row), row.state, row.health);
    if (exit != nullptr)
        entry += fmt::format(" (code {})", exit->code);
    return entry;
}

std::string healthy_text(size_t running, const std::vector<std::string>& completed)
{
    std::string text = fmt::format("{}개 컨테이너 정상 실행 중", running);
    if (!completed.empty())
        text += fmt::format(", {}개 작업 완료 ({})", completed.size(), fmt::join(completed, ", "));
    return text;
}

// A line split at its blanks.
std::vector<std::string_view> words_of(std::string_view line)
{
    std::vector<std::string_view> words;
    while (!line.empty()) {
        // A blank at position 0 yields an empty piece that is skipped, so runs of blanks collapse;
        // "a  1" gives "a" and "1".
        size_t blank = line.find(' ');
        if (blank != 0)
            words.push_back(line.substr(0, blank));
        if (blank == std::string_view::npos)
            break;
        line.remove_prefix(blank + 1);
    }
    return words;
}

}

const json::Table<PsRow>& json_table(json::Tag<PsRow>)
{
    static const json::Table<PsRow> table{"PsRow",
        {
            json::field<&PsRow::service>("Service"),
            json::field<&PsRow::name>("Name"),
            json::field<&PsRow::state>("State"),
            json::field<&PsRow::health>("Health"),
        }};
    return table;
}

std::optional<PsRow> parse_ps_row_line(std::string_view line)
{
    auto row = json::read_text<PsRow>(base::trim_view(line));
    if (!row)
        return std::nullopt;
    return std::move(*row);
}

std::vector<PsRow> parse_ps_rows(std::string_view output)
{
    std::string_view trimmed = base::trim_view(output);
    if (trimmed.empty())
        return {};
    // The whole text is tried as one array first; if that does not read, each line is tried alone,
    // so one bad line drops only its own row.
    if (auto rows = json::read_text<std::vector<PsRow>>(trimmed))
        return std::move(*rows);
    std::vector<PsRow> rows;
    for (std::string_view line : split_lines(trimmed)) {
        if (auto row = parse_ps_row_line(line))
            rows.push_back(std::move(*row));
    }
    return rows;
}

RowCondition classify_row(const PsRow& row)
{
    // Both fields are lowercased, so "Exited" matches "exited". Failure checks come before
    // starting ones, so health "unhealthy" with state "starting" is Failed.
    std::string state = base::unicode_lowercase(row.state);
    std::string health = base::unicode_lowercase(row.health);
    if (health == "unhealthy" || state == "exited" || state == "dead" || state == "restarting")
        return RowCondition::Failed;
    if (health == "starting" || state == "created" || state == "starting")
        return RowCondition::Starting;
    return RowCondition::Fine;
}

std::map<std::string, ContainerExit> parse_container_exits(std::string_view output)
{
    std::map<std::string, ContainerExit> exits;
    for (std::string_view line : split_lines(output)) {
        std::vector<std::string_view> words = words_of(base::trim_view(line));
        // Two words are NAME CODE and three add the policy; anything else, such as a blank line or
        // an error line, is skipped.
        if (words.size() < 2 || words.size() > 3)
            continue;
        ContainerExit exit;
        std::string_view number = words[1];
        // from_chars must consume the whole word, so "12a" is rejected instead of being read as
        // 12.
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), exit.code);
        if (error != std::errc() || end != number.data() + number.size())
            continue;
        if (words.size() == 3)
            exit.restart_policy = words[2];
        std::string_view name = words[0];
        // docker inspect's .Name starts with "/" while the ps Name does not; dropping it lets
        // exit_of find the entry by the ps row's name.
        if (name.starts_with('/'))
            name.remove_prefix(1);
        exits[std::string(name)] = std::move(exit);
    }
    return exits;
}

bool completed_one_shot(const ContainerExit& exit)
{
    // A zero exit under "always" or "unless-stopped" is not counted as completed, so such a row
    // stays Failed as exited.
    return exit.code == 0
        && (exit.restart_policy.empty() || exit.restart_policy == "no" || exit.restart_policy == "on-failure");
}

HealthVerdict judge_rows(const std::vector<PsRow>& rows, const std::vector<std::string>& services, bool final_attempt,
    const std::map<std::string, ContainerExit>& exits)
{
    // With no rows but expected services, this falls through, so every service is reported missing
    // instead of being retried.
    if (rows.empty() && services.empty())
        return {HealthVerdict::Kind::NoRows, {}};
    std::vector<std::string> failed;
    std::vector<std::string> completed;
    bool starting = false;
    for (const PsRow& row : rows) {
        RowCondition condition = classify_row(row);
        const ContainerExit* exit = exit_of(row, exits);
        // A one-shot counts as completed only without a health status; it is listed apart and left
        // out of the running count.
        if (exit != nullptr && row.health.empty() && completed_one_shot(*exit)) {
            completed.push_back(row_label(row));
            continue;
        }
        // Before the last attempt a created container may still start; on the last one it is
        // judged as a container that never started.
        if (condition == RowCondition::Starting && final_attempt && base::unicode_lowercase(row.state) == "created")
            condition = RowCondition::Failed;
        if (condition == RowCondition::Failed)
            failed.push_back(failure_entry(row, exit));
        else if (condition == RowCondition::Starting)
            starting = true;
    }
    std::vector<std::string> missing;
    for (const std::string& service : services) {
        // Matched by exact service name; rows of services not asked for are still judged, but they
        // are never counted as missing.
        if (std::none_of(rows.begin(), rows.end(), [&](const PsRow& row) { return row.service == service; }))
            missing.push_back(service);
    }
    std::vector<std::string> problems;
    if (!failed.empty())
        problems.push_back(fmt::format("비정상 컨테이너: {}", fmt::join(failed, ", ")));
    if (!missing.empty())
        problems.push_back(fmt::format("컨테이너가 없는 서비스: {}", fmt::join(missing, ", ")));
    // Problems win over starting rows: one failed container ends the check even while others are
    // still starting.
    if (!problems.empty())
        return {HealthVerdict::Kind::Unhealthy, fmt::format("{}", fmt::join(problems, "; "))};
    if (starting)
        return {HealthVerdict::Kind::Starting, {}};
    // Example: 5 rows of which 2 are completed one-shots give a running count of 3 and list the 2
    // labels.
    return {HealthVerdict::Kind::Healthy, healthy_text(rows.size() - completed.size(), completed)};
}

bool lacks_json_format(std::string_view stdout_text, std::string_view stderr_text)
{
    // Any output on stdout means ps accepted the format, whatever stderr says.
    if (!base::trim_view(stdout_text).empty())
        return false;
    std::string text = base::unicode_lowercase(stderr_text);
    bool names_format = text.find("format") != std::string::npos;
    // The docker CLI's flag parser refuses the flag by name; docker-compose 1.x prints the
    // usage of ps, which has no such option.
    for (std::string_view refusal : {"unknown flag", "no such option", "unknown shorthand flag"}) {
        if (names_format && text.find(refusal) != std::string::npos)
            return true;
    }
    // Usage text that itself mentions --format means the flag exists and something else went
    // wrong, so it is not read as a missing json format.
    return text.find("usage:") != std::string::npos && text.find("--format") == std::string::npos;
}

std::map<std::string, long> parse_restart_counts(std::string_view output)
{
    std::map<std::string, long> counts;
    for (std::string_view line : split_lines(output)) {
        line = base::trim_view(line);
        // Split at the last blank, so only the final word must be a number and the name may hold
        // blanks.
        size_t blank = line.rfind(' ');
        if (blank == std::string_view::npos)
            continue;
        std::string_view name = line.substr(0, blank);
        std::string_view number = line.substr(blank + 1);
        long count = 0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
        if (error != std::errc() || end != number.data() + number.size())
            continue;
        if (name.starts_with('/'))
            name.remove_prefix(1);
        counts[std::string(name)] = count;
    }
    return counts;
}

namespace {

Result<std::map<std::string, ContainerExit>> container_exits(
    SshSession& session, std::string_view compose_prefix, const std::vector<PsRow>& rows)
{
    // "--" ends the options, so a quoted name starting with "-" is still read as a container name.
    std::string command = std::string(compose_prefix)
        + " docker inspect --type container --format '{{.Name}} {{.State.ExitCode}} {{.HostConfig.RestartPolicy.Name}}' --";
    bool named = false;
    for (const PsRow& row : rows) {
        if (row.name.empty() || base::unicode_lowercase(row.state) != "exited")
            continue;
        command += " " + shell_quote(row.name);
        named = true;
    }
    // Without an exited row there is no inspect call at all.
    if (!named)
        return std::map<std::string, ContainerExit>{};
    auto output = TRY(exec_remote(session, command));
    // A failed inspect fails the health step in the same text form as a failed ps.
    if (output.exit_code != 0)
        return fail(fmt::format("컨테이너 상태 확인 실패 (code {}): {}", output.exit_code, combined_output(output)));
    return parse_container_exits(output.stdout_text);
}

Result<std::map<std::string, long>> restart_counts(
    SshSession& session, std::string_view compose_prefix, const std::vector<PsRow>& rows)
{
    // Unlike the exit query, every named row is inspected, whatever its state.
    std::string command = std::string(compose_prefix) + " docker inspect --type container --format '{{.Name}} {{.RestartCount}}' --";
    bool named = false;
    for (const PsRow& row : rows) {
        if (!row.name.empty())
            command += " " + shell_quote(row.name);
        named = named || !row.name.empty();
    }
    if (!named)
        return std::map<std::string, long>{};
    auto output = TRY(exec_remote(session, command));
    if (output.exit_code != 0)
        return fail(fmt::format("컨테이너 상태 확인 실패 (code {}): {}", output.exit_code, combined_output(output)));
    return parse_restart_counts(output.stdout_text);
}

// A fine-looking stack whose containers restarted since compose started them is asked again
// after a pause: one that keeps restarting is a crash loop, not a running service.
Result<HealthVerdict> confirm_no_restart_loop(SshSession& session, std::string_view compose_prefix,
    const std::vector<PsRow>& rows, HealthVerdict verdict, const std::function<void(std::chrono::milliseconds)>& pause)
{
    auto before = TRY(restart_counts(session, compose_prefix, rows));
    // Counts that are all zero, or no counts at all, keep the verdict with no pause; only a stack
    // with earlier restarts is sampled twice.
    if (std::all_of(before.begin(), before.end(), [](const auto& entry) { return entry.second == 0; }))
        return verdict;
    pause(starting_pause);
    auto after = TRY(restart_counts(session, compose_prefix, rows));
    std::vector<std::string> looping;
    for (const PsRow& row : rows) {
        auto was = before.find(row.name);
        auto now = after.find(row.name);
        // A container is looping only when it is in both samples and its count grew; 2 then 3
        // fails naming 3, while a steady 2 passes.
        if (was != before.end() && now != after.end() && now->second > was->second)
            looping.push_back(fmt::format("{}: 재시작 반복 ({}회)", row_label(row), now->second));
    }
    if (looping.empty())
        return verdict;
    return HealthVerdict{HealthVerdict::Kind::Unhealthy, fmt::format("비정상 컨테이너: {}", fmt::join(looping, ", "))};
}

}

Result<std::string> check_health(SshSession& session, std::string_view compose_prefix,
    const std::vector<std::string>& services, const HealthSleep& sleep)
{
    // Built once for all attempts from the cd and project prefix plus the ps subcommand.
    const std::string command = remote_compose_command(compose_prefix, "ps --all --format json");
    // Falls back to a real sleep when no HealthSleep is given.
    auto pause = [&](std::chrono::milliseconds duration) {
        if (sleep)
            sleep(duration);
        else
            std::this_thread::sleep_for(duration);
    };
    for (int attempt = 0;; ++attempt) {
        auto output = TRY(exec_remote(session, command));
        HealthVerdict verdict{HealthVerdict::Kind::NoRows, {}};
        std::vector<PsRow> rows;
        // When compose lacks the json format, the verdict stays NoRows without reading any rows,
        // so six such attempts end in the skip text instead of a failure.
        if (!lacks_json_format(output.stdout_text, output.stderr_text)) {
            // Checked only after lacks_json_format, because a refusal of the flag can exit
            // non-zero and must not fail the step.
            if (output.exit_code != 0)
                return fail(
                    fmt::format("컨테이너 상태 확인 실패 (code {}): {}", output.exit_code, combined_output(output)));
            rows = parse_ps_rows(output.stdout_text);
            auto exits = TRY(container_exits(session, compose_prefix, rows));
            verdict = judge_rows(rows, services, attempt == last_attempt, exits);
        }
        // Only a healthy verdict gets the restart check, using this attempt's rows.
        if (verdict.kind == HealthVerdict::Kind::Healthy)
            verdict = TRY(confirm_no_restart_loop(session, compose_prefix, rows, std::move(verdict), pause));
        switch (verdict.kind) {
        case HealthVerdict::Kind::Healthy:
            return std::move(verdict.text);
        case HealthVerdict::Kind::Unhealthy:
            return fail(std::move(verdict.text));
        case HealthVerdict::Kind::NoRows:
            // Example: on a server without json ps, attempts 0 to 4 each pause 2 s, and attempt 5
            // returns the skip text after about 10 s in all.
            if (attempt == last_attempt)
                return std::string("상태 확인 생략(ps --format json 미지원)");
            pause(no_rows_pause);
            break;
        case HealthVerdict::Kind::Starting:
            // rows.size() counts every row, including any completed one-shots.
            if (attempt == last_attempt)
                return fmt::format("{}개 실행 중 (일부 health=starting — 계속 관찰 필요)", rows.size());
            pause(starting_pause);
            break;
        }
    }
}

}
