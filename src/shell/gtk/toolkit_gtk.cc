/*
 * Thin wrappers over GTK and WebKitGTK that open the display with the process arguments, run and
 * quit GTK's main loop, and report the linked WebKit version as major.minor.micro.
 */
#include "shell/toolkit.h"

#include <fmt/core.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace kv::shell {

Status open_toolkit(int& argc, char**& argv)
{
    if (!gtk_init_check(&argc, &argv))
        return fail("cannot open the display");
    return {};
}

void run_toolkit()
{
    gtk_main();
}

void quit_toolkit()
{
    gtk_main_quit();
}

std::string web_engine_version()
{
    return fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version());
}

}
