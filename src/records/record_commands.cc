/*
 * Implements list, load, save and delete for servers, compose profiles and deployments through one
 * set of templates parameterised by RecordKind<R>. RecordKind<R> supplies each kind's file, id
 * prefix and normalise step. Lists and loads read the whole file without a lock. save_record
 * normalises first, then holds the file's lock across load, change and write; delete_record does
 * the same without normalising. Preferences bypass the templates and go straight to load_prefs and
 * save_prefs.
 */
#include "records/record_commands.h"

#include <algorithm>

#include "base/id.h"
#include "base/trim.h"
#include "records/data_files.h"

namespace kv::records {

namespace {

// What differs between the three record kinds; the operations below are shared.
template <class R>
struct RecordKind;

template <>
struct RecordKind<ServerConfig> {
    static constexpr std::string_view file = servers_file;
    static constexpr std::string_view id_prefix = "server";

    // Host and username are trimmed in place and checked before the name. The name is checked
    // through a trimmed view, so it stays as sent.
    static Status normalise(ServerConfig& server)
    {
        SshConfig& ssh = server.ssh_config;
        ssh.host = base::trim(ssh.host);
        ssh.username = base::trim(ssh.username);
        if (ssh.host.empty() || ssh.username.empty())
            return fail("host와 username은 필수입니다.");
        if (base::trim_view(server.name).empty())
            return fail("서버 이름은 필수입니다.");
        // A port of 0 is replaced by 22, the standard SSH port.
        if (ssh.port == 0)
            ssh.port = 22;
        return {};
    }
};

// An empty optional stays empty. One that trims to nothing becomes nullopt, so "  " and an absent
// value are stored alike.
void trim_optional(std::optional<std::string>& text)
{
    if (!text)
        return;
    *text = base::trim(*text);
    if (text->empty())
        text.reset();
}

template <>
struct RecordKind<ComposeProfile> {
    static constexpr std::string_view file = compose_profiles_file;
    static constexpr std::string_view id_prefix = "compose";

    static Status normalise(ComposeProfile& profile)
    {
        // The path is trimmed and checked before the name, so a record with both blank fails on
        // the path.
        profile.compose_path = base::trim(profile.compose_path);
        if (profile.compose_path.empty())
            return fail("compose 파일 경로는 필수입니다.");
        if (base::trim_view(profile.name).empty())
            return fail("compose 이름은 필수입니다.");
        trim_optional(profile.env_file_path);
        return {};
    }
};

// The lists are rebuilt rather than erased in place. For example, args with keys " A " and "  "
// leave one arg with key "A", and a secret with an id but neither src nor env is dropped.
void normalise_build_options(std::optional<BuildOptions>& options)
{
    if (!options)
        return;
    std::vector<BuildArg> args;
    for (auto& arg : options->build_args) {
        arg.key = base::trim(arg.key);
        if (!arg.key.empty())
            args.push_back(std::move(arg));
    }
    std::vector<BuildSecret> secrets;
    for (auto& secret : options->build_secrets) {
        secret.id = base::trim(secret.id);
        trim_optional(secret.src);
        trim_optional(secret.env);
        if (!secret.id.empty() && (secret.src || secret.env))
            secrets.push_back(std::move(secret));
    }
    options->build_args = std::move(args);
    options->build_secrets = std::move(secrets);
    trim_optional(options->platform);
    if (options->build_args.empty() && options->build_secrets.empty() && !options->platform)
        options.reset();
}

template <>
struct RecordKind<Deployment> {
    static constexpr std::string_view file = deployments_file;
    static constexpr std::string_view id_prefix = "deploy";

    static Status normalise(Deployment& deployment)
    {
        deployment.name = base::trim(deployment.name);
        deployment.compose_profile_id = base::trim(deployment.compose_profile_id);
        deployment.server_config_id = base::trim(deployment.server_config_id);
        deployment.remote_path = base::trim(deployment.remote_path);
        if (deployment.name.empty())
            return fail("deployment 이름은 필수입니다.");
        if (deployment.compose_profile_id.empty())
            return fail("compose 프로필을 선택하세요.");
        if (deployment.server_config_id.empty())
            return fail("서버 설정을 선택하세요.");
        if (deployment.remote_path.empty())
            return fail("원격 경로는 필수입니다.");
        normalise_build_options(deployment.build_options);
        return {};
    }
};

template <class R>
Result<std::vector<R>> list_records()
{
    return load_data_file<std::vector<R>>(RecordKind<R>::file);
}

template <class R>
Result<std::optional<R>> load_record(std::string_view id)
{
    // The whole file is read and the first match kept; a missing file loads as an empty list and
    // yields nullopt.
    auto records = TRY(list_records<R>());
    auto found = std::find_if(records.begin(), records.end(), [&](const R& record) { return record.id == id; });
    if (found == records.end())
        return std::optional<R>();
    return std::optional<R>(std::move(*found));
}

template <class R>
Result<std::string> save_record(R record)
{
    // This check runs before the lock and any file access, so invalid input never waits on another
    // holder.
    TRY(RecordKind<R>::normalise(record));
    // The lock is taken before loading, so no concurrent save can land between this load and the
    // write.
    auto lock = TRY(DataFileLock::acquire(RecordKind<R>::file));
    auto records = TRY(list_records<R>());
    std::string trimmed_id = base::trim(record.id);
    // A blank trimmed id never matches anything, not even a stored record with a blank id.
    auto found = trimmed_id.empty()
        ? records.end()
        : std::find_if(records.begin(), records.end(), [&](const R& stored) { return stored.id == trimmed_id; });
    std::string result;
    if (found != records.end()) {
        // Only matching and the result use the trimmed id; the stored one stays as it was sent.
        *found = std::move(record);
        result = std::move(trimmed_id);
    } else {
        // A new id comes from base::new_id with the kind's prefix and never from the id that was
        // sent.
        record.id = base::new_id(RecordKind<R>::id_prefix);
        result = record.id;
        records.push_back(std::move(record));
    }
    // A failed write returns its error, and the record list built here is dropped with it.
    TRY(save_data_file(lock, records));
    return result;
}

template <class R>
Status delete_record(std::string_view id)
{
    auto lock = TRY(DataFileLock::acquire(RecordKind<R>::file));
    auto records = TRY(list_records<R>());
    std::erase_if(records, [&](const R& record) { return record.id == id; });
    return save_data_file(lock, records);
}

}

Result<std::vector<ServerSummary>> servers_list()
{
    auto servers = TRY(list_records<ServerConfig>());
    std::vector<ServerSummary> summaries;
    // Fields are moved out of the loaded copies, which are discarded afterwards.
    for (auto& server : servers)
        summaries.push_back({std::move(server.id), std::move(server.name), std::move(server.ssh_config.host),
            std::move(server.ssh_config.username)});
    return summaries;
}

Result<std::optional<ServerConfig>> server_load(std::string_view id)
{
    return load_record<ServerConfig>(id);
}

Result<std::string> server_save(ServerConfig server)
{
    return save_record(std::move(server));
}

Status server_delete(std::string_view id)
{
    return delete_record<ServerConfig>(id);
}

Result<std::vector<ComposeProfile>> compose_list()
{
    return list_records<ComposeProfile>();
}

Result<std::optional<ComposeProfile>> compose_load(std::string_view id)
{
    return load_record<ComposeProfile>(id);
}

Result<std::string> compose_save(ComposeProfile profile)
{
    return save_record(std::move(profile));
}

Status compose_delete(std::string_view id)
{
    return delete_record<ComposeProfile>(id);
}

Result<std::vector<Deployment>> deployments_list()
{
    return list_records<Deployment>();
}

Result<std::optional<Deployment>> deployment_load(std::string_view id)
{
    return load_record<Deployment>(id);
}

Result<std::string> deployment_save(Deployment deployment)
{
    return save_record(std::move(deployment));
}

Status deployment_delete(std::string_view id)
{
    return delete_record<Deployment>(id);
}

Result<Prefs> prefs_get()
{
    return load_prefs();
}

// This goes through save_prefs, so it takes the prefs lock but does no load first.
Status prefs_set(const Prefs& prefs)
{
    return save_prefs(prefs);
}

}
