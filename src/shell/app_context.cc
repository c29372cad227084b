/*
 * Assembles the shell's AppContext from the built-in configuration: identity, windows, page build
 * and updater settings are moved across, each capability's permission sets are expanded once per
 * window it names and pooled into one permission list, opener scopes are concatenated, and the
 * embedded assets and icon are attached.
 */
#include "shell/app_context.h"

#include <fmt/core.h>

namespace kv::shell {

Result<AppContext> build_app_context()
{
    BuiltInConfiguration config = built_in_configuration();
    AppContext context;
    context.identity = std::move(config.identity);
    context.windows = std::move(config.windows);
    context.page_build = std::move(config.page_build);
    context.updater = std::move(config.updater);

    std::vector<Grant> grants;
    for (const auto& capability : config.capabilities) {
        for (const std::string& window : capability.windows) {
            auto expanded = TRY(expand_command_sets(window, capability.permission_sets));
            grants.insert(grants.end(), expanded.begin(), expanded.end());
        }
        context.opener_scope.insert(
            context.opener_scope.end(), capability.opener_scope.begin(), capability.opener_scope.end());
    }
    context.permissions = PermissionList(std::move(grants));

    context.assets = embedded_page_assets();
    context.window_icon = {embedded_window_icon_png(), 512, 512};
    // Checked last, after all grants; a failed expansion has already returned through TRY.
    if (context.windows.empty())
        return fail("the configuration lists no window");
    return context;
}

}
