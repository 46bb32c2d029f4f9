/*
 * Puts text, a PNG image or a reference to a file on the desktop clipboard. Text is handed to GTK
 * directly; the other two are kept in an Offer, and GTK calls back for the bytes when another
 * program asks for one of the listed formats. The Offer lives until GTK calls release, which
 * happens when the clipboard content is replaced or cleared.
 */
#include "shell/linux/selection_clipboard.h"

#include <gtk/gtk.h>

#include <vector>

#include "base/utf8.h"
#include "shell/clipboard_formats.h"

namespace shell::gtk {
namespace {

// These numbers travel in the info field of each target entry and come back to provide, where they
// choose the data.
enum Target : guint { png_target, uri_list_target, gnome_files_target, text_target };

struct Offer {
  std::string png;
  FileReferenceClip file;
};

void provide(::GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  auto* offer = static_cast<Offer*>(data);
  auto set = [&](const std::string& bytes) {
    // The 8 is the width of one unit in bits: the data is a plain run of bytes.
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
  };
  switch (info) {
    case png_target: set(offer->png); break;
    case uri_list_target: set(offer->file.uri_list); break;
    case gnome_files_target: set(offer->file.gnome_copied_files); break;
    case text_target:
      // GTK converts the UTF-8 text to the encoding of the target asked for, so several target
      // names can share this case.
      gtk_selection_data_set_text(selection, offer->file.text.c_str(), static_cast<gint>(offer->file.text.size()));
      break;
  }
}

void release(::GtkClipboard*, gpointer data) { delete static_cast<Offer*>(data); }

// Takes ownership of data in every case. When GTK refuses the offer it does not call release, so
// the Offer is deleted here.
bool offer_targets(std::vector<GtkTargetEntry> targets, Offer* data) {
  ::GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) {
    delete data;
    return false;
  }
  if (!gtk_clipboard_set_with_data(clipboard, targets.data(), static_cast<guint>(targets.size()), provide, release,
                                   data)) {
    delete data;
    return false;
  }
  // Lets a clipboard manager keep the content after the program ends.
  gtk_clipboard_set_can_store(clipboard, targets.data(), static_cast<gint>(targets.size()));
  return true;
}

}  // namespace

bool SelectionClipboard::write_text_on_main(const std::string& text) {
  ::GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return false;
  // GTK expects valid UTF-8. The length is taken from the repaired text, as replacing bytes can
  // change it.
  std::string valid = base::replace_invalid_utf8(text);
  gtk_clipboard_set_text(clipboard, valid.c_str(), static_cast<gint>(valid.size()));
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return true;
}

bool SelectionClipboard::write_png_on_main(const std::string& png) {
  if (png.empty()) return false;
  // The target entry holds a non-const char pointer, so a writable array is used and not a
  // literal.
  static char image_png[] = "image/png";
  return offer_targets({{image_png, 0, png_target}}, new Offer{png, {}});
}

bool SelectionClipboard::write_file_reference_on_main(const std::string& path) {
  auto clip = file_reference_clip(path);
  if (!clip) return false;
  static char gnome[] = "x-special/gnome-copied-files";
  static char uri_list[] = "text/uri-list";
  static char utf8[] = "UTF8_STRING";
  static char plain_utf8[] = "text/plain;charset=utf-8";
  static char text[] = "TEXT";
  static char string[] = "STRING";
  static char plain[] = "text/plain";
  // One file is offered in three forms, and the receiving program picks: a file manager can take
  // the file itself, a text field its text.
  return offer_targets({{gnome, 0, gnome_files_target},
                {uri_list, 0, uri_list_target},
                {utf8, 0, text_target},
                {plain_utf8, 0, text_target},
                {text, 0, text_target},
                {string, 0, text_target},
                {plain, 0, text_target}},
               new Offer{{}, std::move(*clip)});
}

}  // namespace shell::gtk
