#include "engine/run/health_check.h"

#include <thread>

#include <fmt/format.h>

#include "base/trim.h"
#include "base/unicode_case.h"
#include "engine/local/text_lines.h"
#include "engine/ssh/channel.h"

namespace kv::engine {
namespace {

constexpr int last_attempt = 5;
constexpr std::chrono::milliseconds no_rows_pause{2000};
constexpr std::chrono::milliseconds starting_pause{3000};

std::string row_label(const PsRow& row)
{
    return row.service.empty() ? row.name : row.service;
}

std::string failure_entry(const PsRow& row)
{
    if (row.health.empty())
        return fmt::format("{}: {}", row_label(row), row.state);
    return fmt::format("{}: {}/{}", row_label(row), row.state, row.health);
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
    std::string state = base::unicode_lowercase(row.state);
    std::string health = base::unicode_lowercase(row.health);
    if (health == "unhealthy" || state == "exited" || state == "dead" || state == "restarting")
        return RowCondition::Failed;
    if (health == "starting" || state == "created" || state == "starting")
        return RowCondition::Starting;
    return RowCondition::Fine;
}

HealthVerdict judge_rows(const std::vector<PsRow>& rows)
{
    if (rows.empty())
        return {HealthVerdict::Kind::NoRows, {}};
    std::vector<std::string> failed;
    bool starting = false;
    for (const PsRow& row : rows) {
        RowCondition condition = classify_row(row);
        if (condition == RowCondition::Failed)
            failed.push_back(failure_entry(row));
        else if (condition == RowCondition::Starting)
            starting = true;
    }
    if (!failed.empty())
        return {HealthVerdict::Kind::Unhealthy, fmt::format("비정상 컨테이너: {}", fmt::join(failed, ", "))};
    if (starting)
        return {HealthVerdict::Kind::Starting, {}};
    return {HealthVerdict::Kind::Healthy, fmt::format("{}개 컨테이너 정상 실행 중", rows.size())};
}

Result<std::string> check_health(SshSession& session, std::string_view compose_prefix, const HealthSleep& sleep)
{
    const std::string command = fmt::format("{} docker compose ps --format json", compose_prefix);
    auto pause = [&](std::chrono::milliseconds duration) {
        if (sleep)
            sleep(duration);
        else
            std::this_thread::sleep_for(duration);
    };
    for (int attempt = 0;; ++attempt) {
        auto output = exec_remote(session, command);
        if (!output)
            return fail(std::move(output.error()));
        std::vector<PsRow> rows = parse_ps_rows(output->stdout_text);
        HealthVerdict verdict = judge_rows(rows);
        switch (verdict.kind) {
        case HealthVerdict::Kind::Healthy:
            return std::move(verdict.text);
        case HealthVerdict::Kind::Unhealthy:
            return fail(std::move(verdict.text));
        case HealthVerdict::Kind::NoRows:
            if (attempt == last_attempt)
                return std::string("상태 확인 생략(ps --format json 미지원)");
            pause(no_rows_pause);
            break;
        case HealthVerdict::Kind::Starting:
            if (attempt == last_attempt)
                return fmt::format("{}개 실행 중 (일부 health=starting — 계속 관찰 필요)", rows.size());
            pause(starting_pause);
            break;
        }
    }
}

}
