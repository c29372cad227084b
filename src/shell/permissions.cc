/*
 * Expands named command sets into per-window grants, checks a window's facility command against
 * those grants, and splits "plugin:NAME|COMMAND" request names into their facility and command.
 * The set names resolve through a fixed table: "core:default" covers nine built-in facilities, and
 * each other default set covers one registered facility. Permission checks look for exact matches
 * only and never use patterns. Nothing is built at run time, because every table below is
 * constexpr and points into static arrays.
 */
#include "shell/permissions.h"

#include <algorithm>
#include <array>
#include <fmt/core.h>
#include <span>

namespace kv::shell {

namespace {

// Pairs a facility name with the commands one set grants for it.
struct CommandSet {
    std::string_view facility;
    std::span<const std::string_view> commands;
};

// The default sets of the shell's built-in facilities, which "core:default" stands for.
constexpr std::string_view app_set[] = {"version", "name", "identifier", "shell_version", "bundle_type",
    "default_window_icon", "register_listener", "remove_listener"};
constexpr std::string_view event_set[] = {"listen", "unlisten", "emit", "emit_to"};
constexpr std::string_view image_set[] = {"new", "from_bytes", "from_path", "rgba", "size"};
constexpr std::string_view menu_set[]
    = {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
        "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"};
constexpr std::string_view path_set[]
    = {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"};
constexpr std::string_view resources_set[] = {"close"};
constexpr std::string_view tray_set[] = {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip",
    "set_title", "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click", "rect"};
constexpr std::string_view webview_set[]
    = {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};
constexpr std::string_view window_set[] = {"get_all_windows", "scale_factor", "inner_position", "outer_position",
    "inner_size", "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
    "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title",
    "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
    "is_always_on_top", "internal_toggle_maximize", "label", "is_visible_on_all_workspaces"};

constexpr CommandSet core_sets[]
    = {{"app", app_set}, {"event", event_set}, {"image", image_set}, {"menu", menu_set}, {"path", path_set},
        {"resources", resources_set}, {"tray", tray_set}, {"webview", webview_set}, {"window", window_set}};

// The default sets of the facilities the program registers.
constexpr std::string_view dialog_set[] = {"message", "open", "save"};
constexpr std::string_view opener_set[] = {"open_url", "reveal_item_in_dir"};
constexpr std::string_view process_set[] = {"exit", "restart"};
constexpr std::string_view updater_set[] = {"check", "download", "install", "download_and_install"};

// Pairs a configuration set name with the facility command sets it stands for.
struct NamedSets {
    std::string_view name;
    std::span<const CommandSet> sets;
};

constexpr CommandSet dialog_sets[] = {{"dialog", dialog_set}};
constexpr CommandSet opener_sets[] = {{"opener", opener_set}};
constexpr CommandSet process_sets[] = {{"process", process_set}};
constexpr CommandSet updater_sets[] = {{"updater", updater_set}};

// Looked up by exact name; any name not listed makes expand_command_sets fail.
constexpr NamedSets named_sets[] = {{"core:default", core_sets}, {"dialog:default", dialog_sets},
    {"opener:default", opener_sets}, {"process:default", process_sets}, {"updater:default", updater_sets}};

}

PermissionList::PermissionList(std::vector<Grant> grants)
    : grants_(std::move(grants))
{
}

bool PermissionList::allows(std::string_view window, std::string_view facility, std::string_view command) const
{
    // A linear scan over all grants. A command is allowed only when the window label, facility and
    // command are all equal to one grant. With no grants, nothing is allowed.
    return std::ranges::any_of(
        grants_,
        [&](const Grant& grant) {
            return grant.window == window && grant.facility == facility && grant.command == command;
        });
}

// Gives one grant per command of every set named. For example, window "main" with "opener:default"
// yields (main, opener, open_url) and (main, opener, reveal_item_in_dir).
Result<std::vector<Grant>> expand_command_sets(std::string_view window, const std::vector<std::string>& set_names)
{
    std::vector<Grant> grants;
    for (const std::string& set_name : set_names) {
        auto named = std::ranges::find(named_sets, set_name, &NamedSets::name);
        if (named == std::end(named_sets))
            return fail(fmt::format("unknown command set {}", set_name));
        for (const CommandSet& set : named->sets)
            for (std::string_view command : set.commands)
                grants.push_back({std::string(window), std::string(set.facility), std::string(command)});
    }
    return grants;
}

// The returned views point into name, so the caller must copy them before that text changes or
// moves.
std::optional<FacilityCommand> parse_facility_command(std::string_view name)
{
    constexpr std::string_view prefix = "plugin:";
    if (!name.starts_with(prefix))
        return std::nullopt;
    name.remove_prefix(prefix.size());
    size_t bar = name.find('|');
    // "plugin:opener" with no bar gives facility "opener" and an empty command, which matches no
    // grant.
    if (bar == std::string_view::npos)
        return FacilityCommand{name, {}};
    // Only the first bar splits, so "plugin:a|b|c" gives facility "a" and command "b|c".
    return FacilityCommand{name.substr(0, bar), name.substr(bar + 1)};
}

}
