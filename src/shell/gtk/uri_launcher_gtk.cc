/*
 * Opens URIs and folders with the desktop's default application through GIO, turning a GError into
 * a failed Status that carries its message.
 */
#include <gio/gio.h>

#include "shell/opener_facility.h"

namespace kv::shell {

namespace {

Status launch_default(const char* uri)
{
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
        return {};
    }
    // The fallback text is used when the call fails without setting a GError.
    std::string message = error != nullptr ? error->message : "cannot open";
    g_clear_error(&error);
    return fail(message);
}

class GioUriLauncher : public UriLauncher {
public:
    Status launch(const std::string& uri) override
    {
        return launch_default(uri.c_str());
    }

    Status open_folder(const std::string& path) override
    {
        GError* error = nullptr;
        char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
        if (uri == nullptr) {
            std::string message = error != nullptr ? error->message : "invalid path";
            g_clear_error(&error);
            return fail(message);
        }
        auto launched = launch_default(uri);
        g_free(uri);
        return launched;
    }
};

}

std::unique_ptr<UriLauncher> make_toolkit_uri_launcher()
{
    return std::make_unique<GioUriLauncher>();
}
}
