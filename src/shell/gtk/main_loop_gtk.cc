#include <glib.h>

#include "shell/main_loop.h"

namespace kv::shell {

namespace {

class GlibMainLoop : public MainLoop {
public:
    void post(std::function<void()> work) override {
        auto* task = new std::function<void()>(std::move(work));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }
};

}

std::shared_ptr<MainLoop> make_toolkit_main_loop() {
    return std::make_shared<GlibMainLoop>();
}

}
