#include <atomic>
#include <cstdio>
#include <gtk/gtk.h>
#include <vector>
#include <webkit2/webkit2.h>

#include "json/writer.h"
#include "shell/bridge_script.h"
#include "shell/event_batcher.h"
#include "shell/gtk/x11_time_gtk.h"
#include "shell/page_assets.h"
#include "shell/web_window.h"

namespace kv::shell {

namespace {
class WithheldReplies;
}

struct WebWindow::State {
    Options options;
    RequestSink sink;
    std::shared_ptr<MainLoop> loop;
    std::function<void()> on_closed;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* window = nullptr;
    std::shared_ptr<EventBatcher> events;
    std::shared_ptr<WithheldReplies> withheld = std::make_shared<WithheldReplies>();
    // Cancelled when the window goes, so that a batch finishing later touches nothing of it.
    GCancellable* calls = g_cancellable_new();
};

namespace {

// Replies that must never be answered (a request with a wrong key): releasing one would resolve
// the page's call with undefined, so the window keeps them while it lives. Main thread only.
class WithheldReplies {
public:
    ~WithheldReplies()
    {
        for (auto* reply : replies_)
            webkit_script_message_reply_unref(reply);
    }

    void keep(WebKitScriptMessageReply* reply) { replies_.push_back(reply); }

private:
    std::vector<WebKitScriptMessageReply*> replies_;
};

// Answers a page request on the main thread, once. An unanswered reply leaves the page's call
// pending. The answer goes as its envelope's text in the reply's error message, which the bridge
// script reads, and no script value is made for it: WebKit reads a reply's value in a script
// context of its own, which it replaces after ten seconds without messages and does not hand
// out. Once a slow call (a connection test) has outlived such a pause, a value made in the
// context the request came in is foreign to it: it keeps texts of that context, which go when
// that context goes, and reads them again when it is torn down itself (the window crashed so).
class ScriptReply : public Reply {
public:
    ScriptReply(WebKitScriptMessageReply* reply, const WebWindow::State& window)
        : reply_(webkit_script_message_reply_ref(reply))
        , events_(window.events)
        , withheld_(window.withheld)
        , loop_(window.loop)
    {
    }

    ~ScriptReply() override
    {
        if (answered_.exchange(true))
            return;
        loop_->post([reply = reply_, withheld = withheld_] {
            if (auto keeper = withheld.lock())
                keeper->keep(reply);
            else
                webkit_script_message_reply_unref(reply);
        });
    }

    void resolve(std::string result_json) override
    {
        std::string envelope = "{\"ok\":" + result_json + "}";
        answer(std::move(envelope));
    }

    void reject(std::string message) override
    {
        std::string envelope;
        json::Writer writer(envelope, json::Layout::Compact);
        writer.begin_object();
        writer.key("err");
        writer.string(message);
        writer.end_object();
        answer(std::move(envelope));
    }

private:
    void answer(std::string envelope)
    {
        if (answered_.exchange(true))
            return;
        // The answer reaches the page after the events sent before it, as a run's last log lines
        // come before the run's result.
        loop_->post([reply = reply_, events = events_, envelope = std::move(envelope)] {
            auto send = [reply, envelope] { finish(reply, envelope); };
            if (auto batcher = events.lock())
                batcher->after_delivered(std::move(send));
            else
                send();
        });
    }

    static void finish(WebKitScriptMessageReply* reply, const std::string& envelope)
    {
        webkit_script_message_reply_return_error_message(reply, envelope.c_str());
        webkit_script_message_reply_unref(reply);
    }

    // Touched on the main thread only: the reply may be dropped on any thread.
    WebKitScriptMessageReply* reply_;
    std::weak_ptr<EventBatcher> events_;
    std::weak_ptr<WithheldReplies> withheld_;
    std::shared_ptr<MainLoop> loop_;
    std::atomic<bool> answered_{false};
};

JSCValue* property(JSCValue* object, const char* name)
{
    return jsc_value_is_object(object) ? jsc_value_object_get_property(object, name) : nullptr;
}

std::string string_property(JSCValue* object, const char* name)
{
    JSCValue* value = property(object, name);
    std::string text;
    if (value != nullptr && jsc_value_is_string(value)) {
        char* raw = jsc_value_to_string(value);
        text = raw;
        g_free(raw);
    }
    if (value != nullptr)
        g_object_unref(value);
    return text;
}

bool boolean_property(JSCValue* object, const char* name)
{
    JSCValue* value = property(object, name);
    bool result = value != nullptr && jsc_value_to_boolean(value);
    if (value != nullptr)
        g_object_unref(value);
    return result;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
    WebKitScriptMessageReply* reply, gpointer data)
{
    auto* state = static_cast<WebWindow::State*>(data);
    // A message that is no request object carries no key either: the key check drops it.
    Request request;
    request.window_label = state->options.config.label;
    request.name = string_property(message, "command");
    request.payload_json = string_property(message, "payload");
    request.payload_is_bytes = boolean_property(message, "bytes");
    if (request.payload_json.empty()) {
        request.payload_json = "{}";
    }
    request.reply = std::make_unique<ScriptReply>(reply, *state);
    state->sink(string_property(message, "key"), std::move(request));
    return TRUE;
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* state = static_cast<WebWindow::State*>(data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<ServedAsset> asset;
    if (uri.starts_with(page_origin))
        asset = find_page_asset(state->options.assets, webkit_uri_scheme_request_get_path(request));
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s",
            webkit_uri_scheme_request_get_uri(request));
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GBytes* body = g_bytes_new(asset->bytes.data(), asset->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    std::string content_type(asset->mime_type);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

bool navigation_allowed(const WebWindow::State& state, std::string_view uri)
{
    for (const auto& origin : state.options.origins) {
        if (uri.starts_with(origin))
            return true;
    }
    return false;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
    WebKitPolicyDecisionType type, gpointer data)
{
    auto* state = static_cast<WebWindow::State*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && navigation_allowed(*state, uri)) {
        webkit_policy_decision_use(decision);
    } else {
        std::fprintf(stderr, "kestravine: refused to navigate away from the app to %s\n",
            uri != nullptr ? uri : "(none)");
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data)
{
    return static_cast<WebWindow::State*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    auto* state = static_cast<WebWindow::State*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, state->options.application_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(state->options.application_version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), state);
}

void on_batch_run(GObject* view, GAsyncResult* result, gpointer data)
{
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(view), result, &error);
    g_clear_object(&value);
    bool window_gone = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    if (!window_gone)
        static_cast<WebWindow::State*>(data)->events->batch_taken();
}

void send_batch(WebWindow::State& state, const std::string& batch_json)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "batch", g_variant_new_string(batch_json.c_str()));
    webkit_web_view_call_async_javascript_function(
        state.view, "return window.__kestravine.__deliver(JSON.parse(batch));", -1,
        g_variant_builder_end(&builder), nullptr, nullptr, state.calls, on_batch_run, &state);
}

void set_window_icon(GtkWindow* window, const WindowIcon& icon)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr)
        return;
    if (gdk_pixbuf_loader_write(loader, icon.png.data(), icon.png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader));
    }
    g_object_unref(loader);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto* state = static_cast<WebWindow::State*>(data);
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    state->events->page_replaced();
    if (state->options.on_new_page)
        state->options.on_new_page();
}

// window.close() and the automation's close request end up here.
void on_view_close(WebKitWebView*, gpointer data)
{
    auto* state = static_cast<WebWindow::State*>(data);
    if (state->window != nullptr)
        gtk_widget_destroy(state->window);
}

void on_window_destroyed(GtkWidget*, gpointer data)
{
    auto* state = static_cast<WebWindow::State*>(data);
    state->window = nullptr;
    if (state->on_closed)
        state->on_closed();
}

// The web context, serving the embedded page under its own secure scheme.
void serve_page_scheme(WebWindow::State& state)
{
    state.context = webkit_web_context_new();
    std::string scheme(page_scheme);
    webkit_web_context_register_uri_scheme(state.context, scheme.c_str(), on_page_request, &state, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(state.context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void allow_automation(WebWindow::State& state)
{
    if (!state.options.automation)
        return;
    webkit_web_context_set_automation_allowed(state.context, TRUE);
    g_signal_connect(state.context, "automation-started", G_CALLBACK(on_automation_started), &state);
}

// The page's message channel and the bridge script, injected before the page's own scripts.
Status add_bridge(WebWindow::State& state)
{
    state.content = webkit_user_content_manager_new();
    std::string channel(bridge_channel);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            state.content, channel.c_str(), nullptr)) {
        return fail("cannot register the page's message channel");
    }
    std::string signal = "script-message-with-reply-received::" + channel;
    g_signal_connect(state.content, signal.c_str(), G_CALLBACK(on_script_message), &state);
    WebKitUserScript* script = webkit_user_script_new(state.options.bridge_script.c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(state.content, script);
    webkit_user_script_unref(script);
    return {};
}

Status add_view(WebWindow::State& state)
{
    state.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.context,
        "user-content-manager", state.content, "is-controlled-by-automation",
        state.options.automation ? TRUE : FALSE, nullptr));
    if (state.view == nullptr)
        return fail("cannot create the web view");
    g_object_ref_sink(state.view);
    g_signal_connect(state.view, "decide-policy", G_CALLBACK(on_decide_policy), &state);
    g_signal_connect(state.view, "load-changed", G_CALLBACK(on_load_changed), &state);
    g_signal_connect(state.view, "close", G_CALLBACK(on_view_close), &state);
    return {};
}

void apply_window_config(GtkWindow* window, const WindowConfig& config)
{
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

Status add_window(WebWindow::State& state)
{
    state.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (state.window == nullptr)
        return fail("cannot create the window");
    apply_window_config(GTK_WINDOW(state.window), state.options.config);
    set_window_icon(GTK_WINDOW(state.window), state.options.icon);
    gtk_container_add(GTK_CONTAINER(state.window), GTK_WIDGET(state.view));
    g_signal_connect(state.window, "destroy", G_CALLBACK(on_window_destroyed), &state);
    return {};
}
}

Result<std::unique_ptr<WebWindow>>
WebWindow::create(Options options, RequestSink sink, std::shared_ptr<MainLoop> loop,
    std::function<void()> on_closed)
{
    auto state = std::make_unique<State>();
    state->options = std::move(options);
    state->sink = std::move(sink);
    state->loop = std::move(loop);
    state->on_closed = std::move(on_closed);
    State* raw = state.get();
    raw->events = EventBatcher::create(
        raw->loop, [raw](std::string batch_json) { send_batch(*raw, batch_json); });
    serve_page_scheme(*raw);
    allow_automation(*raw);
    TRY(add_bridge(*raw));
    TRY(add_view(*raw));
    TRY(add_window(*raw));
    webkit_web_view_load_uri(raw->view, raw->options.start_url.c_str());
    gtk_widget_show_all(raw->window);
    gtk_window_present(GTK_WINDOW(raw->window));
    return std::unique_ptr<WebWindow>(new WebWindow(std::move(state)));
}

WebWindow::WebWindow(std::unique_ptr<State> state)
    : state_(std::move(state))
{
}

WebWindow::~WebWindow()
{
    g_cancellable_cancel(state_->calls);
    g_clear_object(&state_->calls);
    if (state_->window != nullptr)
        gtk_widget_destroy(state_->window);
    g_clear_object(&state_->view);
    g_clear_object(&state_->content);
    g_clear_object(&state_->context);
}

const std::string& WebWindow::label() const
{
    return state_->options.config.label;
}

void WebWindow::show()
{
    if (state_->window != nullptr) {
        gtk_widget_show(state_->window);
        gtk_window_deiconify(GTK_WINDOW(state_->window));
    }
}

void WebWindow::focus()
{
    if (state_->window == nullptr)
        return;
    // A request from another process carries no event time, and on X11 GTK would fall back to
    // the time of the last input this process saw, which the server ignores once anything else
    // took the focus later. The server's current time is what such a request means.
    gtk_window_present_with_time(GTK_WINDOW(state_->window),
        server_time(gtk_widget_get_window(state_->window)));
}

void* WebWindow::native_window() const
{
    return state_->window;
}

void WebWindow::deliver(uint64_t handler_id, std::string_view event, uint64_t event_id,
    std::string_view payload_json)
{
    state_->events->deliver(handler_id, event, event_id, payload_json);
}
}
