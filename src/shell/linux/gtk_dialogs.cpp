/*
 * Builds GTK message boxes and file choosers, and returns their answers through callbacks, without
 * blocking the caller. Each public method moves its arguments into a task for the main thread,
 * where the dialog is built and shown. The callback waits on the heap in a Waiting, passed as the
 * signal's data, until the response arrives; the dialog is released before the callback runs. The
 * tasks capture this, so the object must outlive those still queued.
 */
#include "shell/linux/gtk_dialogs.h"

#include <filesystem>

#include "shell/main_thread.h"

namespace shell::gtk {
namespace {

// On the main thread the task runs before this returns; from another thread it is queued.
void on_main(Task task) {
  if (is_main_thread())
    task();
  else
    run_on_main(std::move(task));
}

// Carries the C++ callback through GLib's untyped data pointer. The message box frees it when the
// signal's closure goes, the file choosers in their response handler.
template <class T>
struct Waiting {
  std::function<void(T)> done;
};

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // The wildcard stands for every file; "*.*" would leave out names without a dot.
      if (ext == "*") {
        gtk_file_filter_add_pattern(filter, "*");
        continue;
      }
      // GTK's patterns are case-sensitive: accept "clip.MP4" as well.
      std::string lower, upper;
      for (char c : ext) {
        // The ASCII functions ignore the locale and leave the bytes of UTF-8 letters unchanged.
        lower.push_back(static_cast<char>(g_ascii_tolower(c)));
        upper.push_back(static_cast<char>(g_ascii_toupper(c)));
      }
      gtk_file_filter_add_pattern(filter, ("*." + lower).c_str());
      // "mp4" gives "*.mp4" and "*.MP4"; an extension without letters, such as "001", gives one
      // pattern, not the same one twice.
      if (upper != lower) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

}  // namespace

// Null, for an empty label or a window that is not found, means a dialog without an owner.
GtkWindow* GtkDialogs::parent(const std::string& label) {
  if (label.empty()) return nullptr;
  WebWindow* w = windows_.find(label);
  return w ? w->window : nullptr;
}

void GtkDialogs::message(MessageDialog d, std::function<void(bool)> done) {
  on_main([this, d = std::move(d), done = std::move(done)]() mutable {
    GtkMessageType type = d.kind == MessageKind::error     ? GTK_MESSAGE_ERROR
                          : d.kind == MessageKind::warning ? GTK_MESSAGE_WARNING
                                                           : GTK_MESSAGE_INFO;
    bool two = d.buttons != MessageButtons::ok;
    bool yes_no = d.buttons == MessageButtons::yes_no;
    // One label is enough to leave GTK's stock buttons out; the missing one gets a default below.
    // With yes_no and the ok label "Delete", the buttons are "_No" and "Delete".
    bool custom = !d.ok_label.empty() || !d.cancel_label.empty();
    GtkButtonsType buttons = custom ? GTK_BUTTONS_NONE
                             : yes_no ? GTK_BUTTONS_YES_NO
                             : two    ? GTK_BUTTONS_OK_CANCEL
                                      : GTK_BUTTONS_OK;
    // Looked up inside the task, so a window closed while the task was queued is not used.
    GtkWindow* owner = parent(d.parent);
    // "%s": the message is data, never a format or markup.
    GtkWidget* dialog = gtk_message_dialog_new(owner, owner ? GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT) : GtkDialogFlags(0), type, buttons,
                                               "%s", d.message.c_str());
    if (custom) {
      if (two)
        gtk_dialog_add_button(GTK_DIALOG(dialog),
                              d.cancel_label.empty() ? (yes_no ? "_No" : "_Cancel") : d.cancel_label.c_str(),
                              GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(dialog), d.ok_label.empty() ? (yes_no ? "_Yes" : "_OK") : d.ok_label.c_str(),
                            GTK_RESPONSE_OK);
    }
    gtk_window_set_title(GTK_WINDOW(dialog), d.title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    auto* waiting = new Waiting<bool>{std::move(done)};
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
          auto* w = static_cast<Waiting<bool>*>(data);
          // Moved out first, because destroying the dialog disconnects this handler and can free
          // w. The member is then cleared, since a moved-from function need not be empty.
          auto done = std::move(w->done);
          w->done = nullptr;
          gtk_widget_destroy(GTK_WIDGET(self));
          // Stock yes/no buttons answer YES and the custom ones OK, so both count as true. Cancel,
          // No and closing the box give false.
          if (done) done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
        }),
        waiting, [](gpointer data, GClosure*) { delete static_cast<Waiting<bool>*>(data); }, GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
  });
}

void GtkDialogs::open(OpenDialog d, std::function<void(std::optional<std::vector<std::string>>)> done) {
  on_main([this, d = std::move(d), done = std::move(done)]() mutable {
    // The two null labels keep GTK's own button texts. A native dialog is not a widget owned by
    // GTK: the reference made here keeps it alive until the handler drops it.
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        d.title.c_str(), parent(d.parent),
        d.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, d.multiple);
    add_filters(chooser, d.filters);
    if (!d.default_path.empty()) {
      std::error_code ec;
      // With the error code a missing or unreadable path gives false rather than an exception, and
      // is then treated as a file name.
      if (std::filesystem::is_directory(d.default_path, ec))
        gtk_file_chooser_set_current_folder(chooser, d.default_path.c_str());
      else
        gtk_file_chooser_set_filename(chooser, d.default_path.c_str());
    }
    using Answer = std::optional<std::vector<std::string>>;
    auto* waiting = new Waiting<Answer>{std::move(done)};
    g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer data) {
                       // Takes the holder back, so it is freed when the handler ends.
                       std::unique_ptr<Waiting<Answer>> w(static_cast<Waiting<Answer>*>(data));
                       Answer answer;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         // A cancelled dialog leaves the answer as nullopt, distinct from an
                         // accepted list.
                         answer.emplace();
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(self));
                         for (GSList* f = files; f; f = f->next) {
                           answer->emplace_back(static_cast<char*>(f->data));
                           // The caller owns both the strings and the list, so each name is freed
                           // after copying and the list nodes last.
                           g_free(f->data);
                         }
                         g_slist_free(files);
                       }
                       g_object_unref(self);
                       if (w->done) w->done(std::move(answer));
                     }),
                     waiting);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  });
}

void GtkDialogs::save(SaveDialog d, std::function<void(std::optional<std::string>)> done) {
  on_main([this, d = std::move(d), done = std::move(done)]() mutable {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(d.title.c_str(), parent(d.parent),
                                                               GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    // GTK asks about an existing file itself, before it reports the accept response.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, d.filters);
    if (!d.default_path.empty()) {
      std::filesystem::path p(d.default_path);
      std::error_code ec;
      if (std::filesystem::is_directory(p, ec)) {
        gtk_file_chooser_set_current_folder(chooser, p.c_str());
      } else {
        // The file need not exist yet, so folder and name are set apart: "/videos/clip.mp4" opens
        // "/videos" with "clip.mp4" typed in. A bare "clip.mp4" sets just the name.
        if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
        gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
      }
    }
    using Answer = std::optional<std::string>;
    auto* waiting = new Waiting<Answer>{std::move(done)};
    g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer data) {
                       std::unique_ptr<Waiting<Answer>> w(static_cast<Waiting<Answer>*>(data));
                       Answer answer;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         // GTK returns null when the choice has no local path; the answer then
                         // stays nullopt, as after a cancel.
                         if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(self))) {
                           answer = std::string(name);
                           g_free(name);
                         }
                       }
                       g_object_unref(self);
                       if (w->done) w->done(std::move(answer));
                     }),
                     waiting);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  });
}

}  // namespace shell::gtk
