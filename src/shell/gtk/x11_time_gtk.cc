/*
 * Asks X11 for the server's timestamp on a window; with no window, or on a display other than X11,
 * it returns GDK_CURRENT_TIME.
 */
#include "shell/gtk/x11_time_gtk.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace kv::shell {

uint32_t server_time(GdkWindow* window)
{
#ifdef GDK_WINDOWING_X11
    if (window != nullptr && GDK_IS_X11_WINDOW(window))
        return gdk_x11_get_server_time(window);
#endif
    return GDK_CURRENT_TIME;
}
}
