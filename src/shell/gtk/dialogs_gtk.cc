/*
 * Shows message and file dialogs with GTK without blocking. Each show call opens a modal dialog
 * and records its answer callback in a map keyed by the dialog object. A response handler removes
 * that entry, closes the dialog and passes the answer on. The destructor closes any dialogs still
 * open and disconnects its handlers, so those answers are never called.
 */
#include <gtk/gtk.h>
#include <unordered_map>

#include "shell/dialog_facility.h"

namespace kv::shell {

namespace {

// Any other kind, including an empty one, shows as information.
GtkMessageType message_type(const std::string& kind)
{
    if (kind == "warning")
        return GTK_MESSAGE_WARNING;
    if (kind == "error")
        return GTK_MESSAGE_ERROR;
    return GTK_MESSAGE_INFO;
}

struct MessageAnswer {
    std::vector<std::string> labels;
    std::function<void(std::optional<std::string>)> answer;
};

using FileAnswer = std::function<void(std::vector<std::string>)>;

// g_path_get_dirname returns a newly allocated string that must be freed; for "/home/a/b.txt" it
// gives "/home/a" and base_of gives "b.txt".
std::string folder_of(const std::string& path)
{
    char* folder = g_path_get_dirname(path.c_str());
    std::string text = folder;
    g_free(folder);
    return text;
}

std::string base_of(const std::string& path)
{
    char* base = g_path_get_basename(path.c_str());
    std::string text = base;
    g_free(base);
    return text;
}

class GtkDialogPresenter : public DialogPresenter {
public:
    explicit GtkDialogPresenter(std::function<void*()> parent)
        : parent_(std::move(parent))
    {
    }

    void show_message(const MessageDialog& dialog,
        std::function<void(std::optional<std::string>)> answer) override
    {
        // Passing the message through "%s" prints its percent signs literally.
        GtkWidget* widget = gtk_message_dialog_new(parent(), GTK_DIALOG_MODAL,
            message_type(dialog.kind), GTK_BUTTONS_NONE,
            "%s", dialog.message.c_str());
        // Without a title of its own the dialog carries the window's, as alert() does.
        const char* title = dialog.title.empty() && parent() != nullptr
            ? gtk_window_get_title(parent())
            : dialog.title.c_str();
        // gtk_window_get_title may return null.
        gtk_window_set_title(GTK_WINDOW(widget), title != nullptr ? title : "");
        // Each button's response id is its label's index: with labels {"Yes","No"}, clicking No
        // gives response 1, which the handler maps back to "No".
        for (size_t index = 0; index < dialog.labels.size(); ++index) {
            gtk_dialog_add_button(GTK_DIALOG(widget), dialog.labels[index].c_str(),
                static_cast<int>(index));
        }
        gtk_dialog_set_default_response(GTK_DIALOG(widget), 0);
        messages_.emplace(G_OBJECT(widget), MessageAnswer{dialog.labels, std::move(answer)});
        g_signal_connect(widget, "response", G_CALLBACK(on_message_response), this);
        gtk_widget_show(widget);
    }

    void show_file(const FileDialog& dialog,
        std::function<void(std::vector<std::string>)> answer) override
    {
        // Save mode wins over directory, so a folder chooser is only ever an open dialog.
        GtkFileChooserAction action = dialog.mode == FileDialog::Mode::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
            : dialog.directory                                              ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            dialog.title.empty() ? nullptr : dialog.title.c_str(), parent(), action, nullptr, nullptr);
        GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
        gtk_file_chooser_set_select_multiple(files, dialog.multiple);
        for (const FileFilter& filter : dialog.filters) {
            GtkFileFilter* file_filter = gtk_file_filter_new();
            gtk_file_filter_set_name(file_filter, filter.name.c_str());
            for (const std::string& extension : filter.extensions) {
                // An extension "png" becomes the pattern "*.png", while "*" stays as is and
                // matches every file.
                std::string pattern = extension == "*" ? "*" : "*." + extension;
                gtk_file_filter_add_pattern(file_filter, pattern.c_str());
            }
            gtk_file_chooser_add_filter(files, file_filter);
        }
        if (dialog.default_path) {
            const std::string& path = *dialog.default_path;
            if (dialog.mode == FileDialog::Mode::Save) {
                gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
                // A bare name such as "out.txt" has no folder part, so the chooser keeps its own
                // folder and only the name is filled in.
                if (path.find('/') != std::string::npos)
                    gtk_file_chooser_set_current_folder(files, folder_of(path).c_str());
                gtk_file_chooser_set_current_name(files, base_of(path).c_str());
            } else if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
                gtk_file_chooser_set_current_folder(files, path.c_str());
            } else {
                gtk_file_chooser_set_filename(files, path.c_str());
            }
        }
        // The native chooser is not a widget; its creation reference is kept until the response
        // handler or the destructor unrefs it.
        files_.emplace(G_OBJECT(chooser), std::move(answer));
        g_signal_connect(chooser, "response", G_CALLBACK(on_file_response), this);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    }

    // Dialogs still open when the presenter goes are closed unanswered.
    ~GtkDialogPresenter() override
    {
        for (auto& [widget, open] : messages_) {
            g_signal_handlers_disconnect_by_data(widget, this);
            gtk_widget_destroy(GTK_WIDGET(widget));
        }
        for (auto& [chooser, open] : files_) {
            g_signal_handlers_disconnect_by_data(chooser, this);
            g_object_unref(chooser);
        }
    }

private:
    static void on_message_response(GtkDialog* widget, int response, gpointer data)
    {
        auto& presenter = *static_cast<GtkDialogPresenter*>(data);
        // Extracting the entry before answering means a second response for the same dialog finds
        // nothing and returns.
        auto open = presenter.messages_.extract(G_OBJECT(widget));
        if (open.empty())
            return;
        gtk_widget_destroy(GTK_WIDGET(widget));
        const MessageAnswer& message = open.mapped();
        std::optional<std::string> label;
        // Negative responses, such as closing the dialog's window, carry no label and answer with
        // nullopt.
        if (response >= 0 && size_t(response) < message.labels.size())
            label = message.labels[size_t(response)];
        message.answer(label);
    }

    static void on_file_response(GtkNativeDialog* chooser, int response, gpointer data)
    {
        auto& presenter = *static_cast<GtkDialogPresenter*>(data);
        auto open = presenter.files_.extract(G_OBJECT(chooser));
        if (open.empty())
            return;
        std::vector<std::string> paths;
        // Any response other than accept answers with an empty list of paths.
        if (response == GTK_RESPONSE_ACCEPT) {
            GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
            for (GSList* item = names; item != nullptr; item = item->next)
                paths.emplace_back(static_cast<char*>(item->data));
            g_slist_free_full(names, g_free);
        }
        g_object_unref(chooser);
        open.mapped()(std::move(paths));
    }

    GtkWindow* parent() const
    {
        // With no parent function, or one that returns null, dialogs get no parent and keep only
        // their own title.
        void* window = parent_ ? parent_() : nullptr;
        return window != nullptr ? GTK_WINDOW(window) : nullptr;
    }

    std::function<void*()> parent_;
    // The dialogs on screen, each with what its answer goes to.
    std::unordered_map<GObject*, MessageAnswer> messages_;
    std::unordered_map<GObject*, FileAnswer> files_;
};

}

std::unique_ptr<DialogPresenter> make_toolkit_dialog_presenter(std::function<void*()> parent_window)
{
    return std::make_unique<GtkDialogPresenter>(std::move(parent_window));
}
}
