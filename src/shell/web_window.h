#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/app_context.h"
#include "shell/main_loop.h"
#include "shell/page_events.h"
#include "shell/request.h"

namespace kv::shell {

// The toolkit's side of the program: the one window with its web view.
// Everything here runs on the main thread.

// A window holding the web view that shows the embedded page under the app's own scheme.
class WebWindow : public EventDelivery {
public:
    struct Options {
        WindowConfig config;
        std::string start_url;            // the page the window loads
        std::vector<std::string> origins; // navigation stays below these prefixes
        std::string bridge_script;        // injected before the page's own scripts
        std::span<const EmbeddedAsset> assets;
        WindowIcon icon;
        bool automation = false; // let WebKitWebDriver drive this view
        std::string application_name;
        std::string application_version;
        std::function<void()> on_new_page; // a page load was committed to the view
    };
    // A page request as it arrives, with the key it carried.
    using RequestSink = std::function<void(std::string key, Request request)>;

    static Result<std::unique_ptr<WebWindow>>
    create(Options options, RequestSink sink, std::shared_ptr<MainLoop> loop,
        std::function<void()> on_closed);

    ~WebWindow() override;

    const std::string& label() const;
    void show();
    void focus();
    // The toolkit window, for dialogs that belong to it.
    void* native_window() const;

    void deliver(uint64_t handler_id, std::string_view event, uint64_t event_id,
        std::string_view payload_json) override;

    struct State;

private:
    explicit WebWindow(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The scheme and host the embedded page is served under.
inline constexpr std::string_view page_scheme = "kestravine";
inline constexpr std::string_view page_origin = "kestravine://localhost/";

}
