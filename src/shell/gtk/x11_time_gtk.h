#pragma once

// Apart from web_window_gtk.cc: the Xlib headers its source needs define macros that clash with
// the names there.

#include <cstdint>
#include <gdk/gdk.h>

namespace kv::shell {

// The display server's current time for a window's requests, or GDK_CURRENT_TIME where the
// display has no such notion.
uint32_t server_time(GdkWindow* window);

}
