#pragma once

#include <functional>
#include <memory>

namespace kv::shell {

// The event loop that owns the window and the web view. post() accepts work from any thread and
// runs it on the main thread, in the order posted.
class MainLoop {
public:
    virtual ~MainLoop() = default;
    virtual void post(std::function<void()> work) = 0;
};

// The loop of the platform's toolkit.
std::shared_ptr<MainLoop> make_toolkit_main_loop();

}
