#include <glib.h>
#include <mutex>
#include <vector>

#include "shell/main_loop.h"

namespace kv::shell {

namespace {

// One source of the default context runs the posted work: posting queues it and wakes the
// context, and the source is ready while the queue holds work. Work posted while the source
// runs waits for the next turn, also when the main thread posts it.
class GlibMainLoop : public MainLoop {
public:
    GlibMainLoop();
    ~GlibMainLoop() override;

    void post(std::function<void()> work) override;

private:
    struct Source {
        GSource base;
        GlibMainLoop* loop;
    };

    static gboolean prepare(GSource* source, gint* timeout);
    static gboolean check(GSource* source);
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer);
    static GlibMainLoop& of(GSource* source) { return *reinterpret_cast<Source*>(source)->loop; }

    bool has_work();
    void run_posted();

    static inline GSourceFuncs source_funcs = {prepare, check, dispatch, nullptr, nullptr, nullptr};

    std::mutex lock_;
    std::vector<std::function<void()>> queue_; // guarded by lock_
    GSource* source_;
};

GlibMainLoop::GlibMainLoop()
    : source_(g_source_new(&source_funcs, sizeof(Source)))
{
    reinterpret_cast<Source*>(source_)->loop = this;
    g_source_set_priority(source_, G_PRIORITY_DEFAULT);
    g_source_set_name(source_, "posted work");
    g_source_attach(source_, nullptr);
}

GlibMainLoop::~GlibMainLoop()
{
    g_source_destroy(source_);
    g_source_unref(source_);
}

void GlibMainLoop::post(std::function<void()> work)
{
    {
        std::lock_guard guard(lock_);
        queue_.push_back(std::move(work));
    }
    g_main_context_wakeup(g_source_get_context(source_));
}

gboolean GlibMainLoop::prepare(GSource* source, gint* timeout)
{
    *timeout = -1;
    return of(source).has_work();
}

gboolean GlibMainLoop::check(GSource* source)
{
    return of(source).has_work();
}

gboolean GlibMainLoop::dispatch(GSource* source, GSourceFunc, gpointer)
{
    of(source).run_posted();
    return G_SOURCE_CONTINUE;
}

bool GlibMainLoop::has_work()
{
    std::lock_guard guard(lock_);
    return !queue_.empty();
}

void GlibMainLoop::run_posted()
{
    std::vector<std::function<void()>> work;
    {
        std::lock_guard guard(lock_);
        work.swap(queue_);
    }
    for (auto& item : work)
        item();
}
}

std::shared_ptr<MainLoop> make_toolkit_main_loop()
{
    return std::make_shared<GlibMainLoop>();
}
}
