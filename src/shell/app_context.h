#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/embedded_assets.h"
#include "shell/permissions.h"

namespace kv::shell {

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string package_name;
};

struct WindowConfig {
    std::string label;
    std::string url; // the embedded document
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

struct PageBuildConfig {
    std::string dev_url;      // used instead of the embedded page by development builds
    bool use_dev_url = false; // fixed when the program is built
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey; // base64 of a minisign public-key file
};

struct WindowIcon {
    std::span<const uint8_t> png;
    int width = 0;
    int height = 0;
};

// Everything the shell is built with; nothing of it is read at run time.
struct AppContext {
    Identity identity;
    std::vector<WindowConfig> windows;
    PageBuildConfig page_build;
    UpdaterConfig updater;
    PermissionList permissions;
    std::vector<std::string> opener_scope; // "scheme:*" patterns open_url accepts
    std::span<const EmbeddedAsset> assets;
    WindowIcon window_icon;
};

// Builds the context from the built-in configuration; fails only on inconsistent built-in data.
Result<AppContext> build_app_context();

// The built-in configuration, generated from config/kestravine.json when the program is built.
struct BuiltInConfiguration {
    Identity identity;
    std::vector<WindowConfig> windows;
    PageBuildConfig page_build;
    UpdaterConfig updater;
    struct Capability {
        std::vector<std::string> windows;
        std::vector<std::string> permission_sets;
        std::vector<std::string> opener_scope;
    };
    std::vector<Capability> capabilities;
};
BuiltInConfiguration built_in_configuration();

}
