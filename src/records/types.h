#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "json/fields.h"

namespace kv::records {

// Field order is declaration order: it is the key order on output and the element order of a
// record's array form. Member initialisers are the values of keys that are absent on reading.
// Each type's field table (json_table below) gives its keys and required fields; read and
// write them with json::read_text, json::read_value, json::write_pretty, json::write_compact.

// The stored authentication method when a record names none.
inline constexpr std::string_view default_auth_method = "key";

struct SshConfig {
    std::string host;
    std::string username;
    uint16_t port = 22;
    std::optional<std::string> private_key_path;
    std::string auth_method{default_auth_method};
};

struct ServerConfig {
    std::string id;
    std::string name;
    SshConfig ssh_config; // required
};

struct ComposeProfile {
    std::string id;
    std::string name;
    std::string compose_path; // required
    std::optional<std::string> env_file_path;
};

struct BuildArg {
    std::string key;
    std::string value;
};

struct BuildSecret {
    std::string id;
    std::optional<std::string> src;
    std::optional<std::string> env;
};

struct BuildOptions {
    std::vector<BuildArg> build_args;
    std::vector<BuildSecret> build_secrets;
    std::optional<std::string> platform;
};

struct Deployment {
    std::string id;
    std::string name;
    std::string compose_profile_id;
    std::string server_config_id;
    std::string remote_path;
    std::optional<BuildOptions> build_options;
};

struct Prefs {
    std::optional<std::string> last_server_id;
    std::optional<std::string> last_compose_id;
    std::optional<std::string> last_deployment_id;
};

struct SettingsBundle {
    uint32_t kestravine_export_version = 0; // required
    base::u128 exported_at_ms = 0;
    std::vector<ServerConfig> servers;
    std::vector<ComposeProfile> compose_profiles;
    std::vector<Deployment> deployments;
    Prefs prefs;
};

// Written only, always with all four keys.
struct ServerSummary {
    std::string id;
    std::string name;
    std::string host;
    std::string username;
};

// The SSH settings of one run; the only type that carries a password, and it is never written.
struct SshRuntime {
    std::string host;     // required
    std::string username; // required
    uint16_t port = 0;    // 0 means 22 when used
    std::optional<std::string> private_key_path;
    std::optional<std::string> password;
    std::string auth_method; // anything but "password" means key authentication
};

struct ImageInfo {
    std::string service;         // required
    std::string image;           // required
    bool has_dockerfile = false; // required
    std::optional<std::string> build_context;
    std::optional<std::string> dockerfile;
};

struct DeployConfig {
    std::string deployment_id;
    std::string compose_path; // required
    std::optional<std::string> env_file_path;
    std::vector<ImageInfo> selected_images;
    std::string remote_path; // required
    std::optional<BuildOptions> build_options;
    bool compress = true;
    SshRuntime ssh_config; // required
};

// Written only: success, and error only on failure.
struct DeployResult {
    bool success = false;
    std::optional<std::string> error;
};

const json::Table<SshConfig>& json_table(json::Tag<SshConfig>);
const json::Table<ServerConfig>& json_table(json::Tag<ServerConfig>);
const json::Table<ComposeProfile>& json_table(json::Tag<ComposeProfile>);
const json::Table<BuildArg>& json_table(json::Tag<BuildArg>);
const json::Table<BuildSecret>& json_table(json::Tag<BuildSecret>);
const json::Table<BuildOptions>& json_table(json::Tag<BuildOptions>);
const json::Table<Deployment>& json_table(json::Tag<Deployment>);
const json::Table<Prefs>& json_table(json::Tag<Prefs>);
const json::Table<SettingsBundle>& json_table(json::Tag<SettingsBundle>);
const json::Table<ServerSummary>& json_table(json::Tag<ServerSummary>);
const json::Table<SshRuntime>& json_table(json::Tag<SshRuntime>);
const json::Table<ImageInfo>& json_table(json::Tag<ImageInfo>);
const json::Table<DeployConfig>& json_table(json::Tag<DeployConfig>);
const json::Table<DeployResult>& json_table(json::Tag<DeployResult>);

}
