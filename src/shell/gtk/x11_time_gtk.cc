#include <cstdint>
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace kv::shell {

// The display server's current time for a window's requests, or GDK_CURRENT_TIME where the
// display has no such notion.
uint32_t server_time(GdkWindow* window)
{
#ifdef GDK_WINDOWING_X11
    if (window != nullptr && GDK_IS_X11_WINDOW(window))
        return gdk_x11_get_server_time(window);
#endif
    return GDK_CURRENT_TIME;
}
}
