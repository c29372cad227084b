/*
 * Exports all four data files into one SettingsBundle file and imports such a bundle back. Export
 * loads each file with its own loader and writes the bundle as pretty JSON. Import reads, parses
 * and checks the format version before saving anything. It then saves each kind under that kind's
 * own lock.
 */
#include "records/settings_file.h"

#include "base/clock.h"
#include "records/data_files.h"

namespace kv::records {

Status settings_export(const std::string& path)
{
    SettingsBundle bundle;
    bundle.kestravine_export_version = settings_format_version;
    bundle.exported_at_ms = base::unix_millis();
    auto servers = TRY(load_servers());
    auto profiles = TRY(load_compose_profiles());
    auto deployments = TRY(load_deployments());
    auto prefs = TRY(load_prefs());
    bundle.servers = std::move(servers);
    bundle.compose_profiles = std::move(profiles);
    bundle.deployments = std::move(deployments);
    bundle.prefs = std::move(prefs);
    std::string text = json::write_pretty(bundle);
    // The path is the caller's and lies outside the data directory; mode 0666 is passed for the
    // written file.
    if (auto written = base::write_whole_file(path, text, 0666); !written)
        return fail(fmt::format("백업 파일 쓰기 실패: {}", written.error()));
    return {};
}

Status settings_import(const std::string& path)
{
    auto bytes = base::read_whole_file(path, settings_file_limit, path);
    if (!bytes)
        return fail(fmt::format("백업 파일 읽기 실패: {}", bytes.error()));
    auto bundle = json::read_text<SettingsBundle>(*bytes);
    if (!bundle)
        return fail(fmt::format("백업 파일 파싱 실패: {}", bundle.error()));
    if (bundle->kestravine_export_version != settings_format_version)
        return fail("올바른 Kestravine 설정 파일이 아닙니다 (버전 불일치).");
    // The saves run in this order and stop at the first failure; kinds saved before it stay
    // replaced.
    TRY(save_servers(bundle->servers));
    TRY(save_compose_profiles(bundle->compose_profiles));
    TRY(save_deployments(bundle->deployments));
    return save_prefs(bundle->prefs);
}

}
