/*
 * Gives each record type its JSON field table: the key of every member and which keys a read must
 * find. Each json_table overload builds its table once as a function-local static and returns a
 * reference, so every read and write of a type shares one table; the Tag argument only selects the
 * overload. Entries follow each struct's member order, which the header makes the key order on
 * output and the element order of the array form, so reordering entries changes both. Keys not
 * marked Presence::Required may be absent on reading and then keep the member's initial value.
 */
#include "records/types.h"

namespace kv::records {

using json::field;
using json::Presence;
using json::Table;
using json::Tag;

// No key is required: a missing port reads as 22 and a missing authMethod as default_auth_method.
const Table<SshConfig>& json_table(Tag<SshConfig>)
{
    static const Table<SshConfig> table{"SshConfig",
        {
            field<&SshConfig::host>("host"),
            field<&SshConfig::username>("username"),
            field<&SshConfig::port>("port"),
            field<&SshConfig::private_key_path>("privateKeyPath"),
            field<&SshConfig::auth_method>("authMethod"),
        }};
    return table;
}

// sshConfig must be present; its value is an SshConfig object, whose own keys are all optional.
const Table<ServerConfig>& json_table(Tag<ServerConfig>)
{
    static const Table<ServerConfig> table{"ServerConfig",
        {
            field<&ServerConfig::id>("id"),
            field<&ServerConfig::name>("name"),
            field<&ServerConfig::ssh_config>("sshConfig", Presence::Required),
        }};
    return table;
}

// Only composePath is required; a missing envFilePath leaves the optional empty.
const Table<ComposeProfile>& json_table(Tag<ComposeProfile>)
{
    static const Table<ComposeProfile> table{"ComposeProfile",
        {
            field<&ComposeProfile::id>("id"),
            field<&ComposeProfile::name>("name"),
            field<&ComposeProfile::compose_path>("composePath", Presence::Required),
            field<&ComposeProfile::env_file_path>("envFilePath"),
        }};
    return table;
}

// Both keys may be missing and then read as empty strings.
const Table<BuildArg>& json_table(Tag<BuildArg>)
{
    static const Table<BuildArg> table{"BuildArg",
        {
            field<&BuildArg::key>("key"),
            field<&BuildArg::value>("value"),
        }};
    return table;
}

const Table<BuildSecret>& json_table(Tag<BuildSecret>)
{
    static const Table<BuildSecret> table{"BuildSecret",
        {
            field<&BuildSecret::id>("id"),
            field<&BuildSecret::src>("src"),
            field<&BuildSecret::env>("env"),
        }};
    return table;
}

// Missing buildArgs or buildSecrets read as empty lists.
const Table<BuildOptions>& json_table(Tag<BuildOptions>)
{
    static const Table<BuildOptions> table{"BuildOptions",
        {
            field<&BuildOptions::build_args>("buildArgs"),
            field<&BuildOptions::build_secrets>("buildSecrets"),
            field<&BuildOptions::platform>("platform"),
        }};
    return table;
}

// No key is required, so the ids naming a compose profile and a server read as empty when absent;
// nothing here checks that they match a record.
const Table<Deployment>& json_table(Tag<Deployment>)
{
    static const Table<Deployment> table{"Deployment",
        {
            field<&Deployment::id>("id"),
            field<&Deployment::name>("name"),
            field<&Deployment::compose_profile_id>("composeProfileId"),
            field<&Deployment::server_config_id>("serverConfigId"),
            field<&Deployment::remote_path>("remotePath"),
            field<&Deployment::build_options>("buildOptions"),
        }};
    return table;
}

// All three ids are optional and stay empty when absent.
const Table<Prefs>& json_table(Tag<Prefs>)
{
    static const Table<Prefs> table{"Prefs",
        {
            field<&Prefs::last_server_id>("lastServerId"),
            field<&Prefs::last_compose_id>("lastComposeId"),
            field<&Prefs::last_deployment_id>("lastDeploymentId"),
        }};
    return table;
}

// Only kestravineExportVersion is required; a file without it fails to read, while a missing
// exportedAtMs reads as 0.
const Table<SettingsBundle>& json_table(Tag<SettingsBundle>)
{
    static const Table<SettingsBundle> table{"SettingsBundle",
        {
            field<&SettingsBundle::kestravine_export_version>("kestravineExportVersion", Presence::Required),
            field<&SettingsBundle::exported_at_ms>("exportedAtMs"),
            field<&SettingsBundle::servers>("servers"),
            field<&SettingsBundle::compose_profiles>("composeProfiles"),
            field<&SettingsBundle::deployments>("deployments"),
            field<&SettingsBundle::prefs>("prefs"),
        }};
    return table;
}

// Entries keep the struct's member order, which is the order of the four keys on output.
const Table<ServerSummary>& json_table(Tag<ServerSummary>)
{
    static const Table<ServerSummary> table{"ServerSummary",
        {
            field<&ServerSummary::id>("id"),
            field<&ServerSummary::name>("name"),
            field<&ServerSummary::host>("host"),
            field<&ServerSummary::username>("username"),
        }};
    return table;
}

// host and username are required; unlike SshConfig, a missing port reads as 0 and a missing
// authMethod as empty, which the header treats as key authentication.
const Table<SshRuntime>& json_table(Tag<SshRuntime>)
{
    static const Table<SshRuntime> table{"SshRuntime",
        {
            field<&SshRuntime::host>("host", Presence::Required),
            field<&SshRuntime::username>("username", Presence::Required),
            field<&SshRuntime::port>("port"),
            field<&SshRuntime::private_key_path>("privateKeyPath"),
            field<&SshRuntime::password>("password"),
            field<&SshRuntime::auth_method>("authMethod"),
        }};
    return table;
}

// service, image and hasDockerfile are required; both path keys are optional.
const Table<ImageInfo>& json_table(Tag<ImageInfo>)
{
    static const Table<ImageInfo> table{"ImageInfo",
        {
            field<&ImageInfo::service>("service", Presence::Required),
            field<&ImageInfo::image>("image", Presence::Required),
            field<&ImageInfo::has_dockerfile>("hasDockerfile", Presence::Required),
            field<&ImageInfo::build_context>("buildContext"),
            field<&ImageInfo::dockerfile>("dockerfile"),
        }};
    return table;
}

// composePath, remotePath and sshConfig are required; a missing compress reads as true.
const Table<DeployConfig>& json_table(Tag<DeployConfig>)
{
    static const Table<DeployConfig> table{"DeployConfig",
        {
            field<&DeployConfig::deployment_id>("deploymentId"),
            field<&DeployConfig::compose_path>("composePath", Presence::Required),
            field<&DeployConfig::env_file_path>("envFilePath"),
            field<&DeployConfig::selected_images>("selectedImages"),
            field<&DeployConfig::remote_path>("remotePath", Presence::Required),
            field<&DeployConfig::build_options>("buildOptions"),
            field<&DeployConfig::compress>("compress"),
            field<&DeployConfig::ssh_config>("sshConfig", Presence::Required),
        }};
    return table;
}

// No key is required; a missing success reads as false.
const Table<DeployResult>& json_table(Tag<DeployResult>)
{
    static const Table<DeployResult> table{"DeployResult",
        {
            field<&DeployResult::success>("success"),
            field<&DeployResult::error>("error"),
        }};
    return table;
}

}
