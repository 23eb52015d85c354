/*
 * Shows GTK's native file choosers for open and save requests and answers each request's pending
 * reply when the user responds. run builds the chooser from the JSON options (title, multiple,
 * filters, defaultPath). It puts the chooser, the callback, the reply and, for saves, the shared
 * SaveFolder into a heap DialogRun, then shows the chooser modal without waiting. on_response
 * answers null, a JSON array or one quoted path, reports accepted paths through the callback and
 * records a save's folder in the SaveFolder. It then frees the chooser and the DialogRun.
 */
#include "shell/dialogs.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>

#include "json/json_text.h"
#include "shell_core/bridge_protocol.h"

namespace vantrel {
namespace {

// Lives from run until on_response, which deletes it and drops the chooser's reference.
struct DialogRun {
  GtkFileChooserNative* chooser;
  bool multiple;
  std::shared_ptr<SaveFolder> saved;  // a save dialog's only
  DialogChosen chosen;
  PendingReply reply;
};

// Only a JSON true counts: a missing key, or "multiple": "yes", reads as false.
bool bool_option(const nlohmann::json& options, const char* key) {
  auto found = options.find(key);
  return found != options.end() && found->is_boolean() && found->get<bool>();
}

// A missing or non-string value gives the empty string, which run takes as no title and
// apply_default_path as no default.
std::string text_option(const nlohmann::json& options, const char* key) {
  auto found = options.find(key);
  return found != options.end() && found->is_string() ? found->get<std::string>() : "";
}

void add_filters(GtkFileChooser* chooser, const nlohmann::json& options) {
  auto filters = options.find("filters");
  if (filters == options.end() || !filters->is_array()) {
    return;
  }
  for (const auto& filter : *filters) {
    if (!filter.is_object()) {
      continue;
    }
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, text_option(filter, "name").c_str());
    auto extensions = filter.find("extensions");
    if (extensions != filter.end() && extensions->is_array()) {
      for (const auto& extension : *extensions) {
        if (!extension.is_string()) {
          continue;
        }
        // Patterns are case-sensitive; pictures often come as .PNG or .JPG.
        const std::string lower = extension.get<std::string>();
        // Each extension gives two patterns, as written and upper-cased: "Png" gives "*.Png" and
        // "*.PNG"; non-string extensions and non-object filters are skipped.
        gchar* upper = g_ascii_strup(lower.c_str(), -1);
        gtk_file_filter_add_pattern(gtk_filter, ("*." + lower).c_str());
        gtk_file_filter_add_pattern(gtk_filter, (std::string("*.") + upper).c_str());
        g_free(upper);
      }
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

bool is_folder(const char* path) {
  return path != nullptr && *path != '\0' && g_file_test(path, G_FILE_TEST_IS_DIR);
}

// Where a save of a bare file name starts. Left to itself the chooser would start
// in the process's working folder, wherever the program was launched from.
std::string save_start_folder(const SaveFolder& saved) {
  // The folder of the last accepted save comes first, then the Pictures folder, then home.
  if (is_folder(saved.last.c_str())) {
    return saved.last;
  }
  const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  return is_folder(pictures) ? pictures : g_get_home_dir();
}

// A default path names a folder to start in, or a file whose folder and name are
// proposed; a save's file without a folder of its own starts in `saved`'s.
void apply_default_path(GtkFileChooser* chooser, const std::string& path, const SaveFolder* saved) {
  if (path.empty()) {
    return;
  }
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  gchar* folder = g_path_get_dirname(path.c_str());
  gchar* name = g_path_get_basename(path.c_str());
  // "/a/b/shot.png" starts in /a/b when that folder exists; a relative "shot.png" starts in
  // save_start_folder in a save, and sets no folder in an open dialog.
  if (g_path_is_absolute(path.c_str())) {
    if (g_file_test(folder, G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, folder);
    }
  } else if (saved) {
    gtk_file_chooser_set_current_folder(chooser, save_start_folder(*saved).c_str());
  }
  // Only a save proposes the name, so an open dialog given an absolute file path just starts in
  // that file's folder.
  if (saved) {
    gtk_file_chooser_set_current_name(chooser, name);
  }
  g_free(folder);
  g_free(name);
}

void on_response(GtkNativeDialog*, gint response, gpointer data) {
  auto* run = static_cast<DialogRun*>(data);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(run->chooser);
  const bool folders =
      gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  // Cancelling or closing the dialog answers null and does not call chosen.
  if (response != GTK_RESPONSE_ACCEPT) {
    run->reply.ok("null");
  } else if (run->multiple) {
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = files; item; item = item->next) {
      paths.emplace_back(static_cast<const char*>(item->data));
    }
    g_slist_free_full(files, g_free);
    run->chosen(paths, folders);
    // With multiple selection the answer is a JSON array of paths, even when it holds one.
    run->reply.ok(compact_json(nlohmann::ordered_json(paths)));
  } else {
    gchar* file = gtk_file_chooser_get_filename(chooser);
    // A save's accepted folder is kept in the shared SaveFolder, so the next save of a bare name
    // starts there.
    if (file && run->saved) {
      gchar* folder = g_path_get_dirname(file);
      run->saved->last = folder;
      g_free(folder);
    }
    if (file) {
      run->chosen({file}, folders);
    }
    run->reply.ok(file ? json_quoted(file) : "null");
    g_free(file);
  }
  g_object_unref(run->chooser);
  delete run;
}

void run(GtkWindow* parent, GtkFileChooserAction action, const nlohmann::json& options,
         std::shared_ptr<SaveFolder> saved, DialogChosen chosen, PendingReply reply) {
  const bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  std::string title = text_option(options, "title");
  if (title.empty()) {
    title = saving
                ? "Save File"
                : (action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "Open Folder" : "Open File");
  }
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), parent, action, saving ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(chooser);
  // A save never selects multiple files, whatever the options say.
  const bool multiple = !saving && bool_option(options, "multiple");
  gtk_file_chooser_set_select_multiple(file_chooser, multiple);
  if (saving) {
    gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
  }
  if (action != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) {
    add_filters(file_chooser, options);
  }
  apply_default_path(file_chooser, text_option(options, "defaultPath"), saved.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // Ownership of the DialogRun passes to the response handler; run returns as soon as the chooser
  // is shown.
  auto* state =
      new DialogRun{chooser, multiple, std::move(saved), std::move(chosen), std::move(reply)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

void run_open_dialog(GtkWindow* parent, const nlohmann::json& options, DialogChosen chosen,
                     PendingReply reply) {
  // Options that are not an object are read as an empty one, so such a request gets a plain
  // open-file dialog.
  const bool directory = options.is_object() && bool_option(options, "directory");
  run(parent, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      options.is_object() ? options : nlohmann::json::object(), nullptr, std::move(chosen),
      std::move(reply));
}

void run_save_dialog(GtkWindow* parent, const nlohmann::json& options,
                     std::shared_ptr<SaveFolder> saved, DialogChosen chosen, PendingReply reply) {
  run(parent, GTK_FILE_CHOOSER_ACTION_SAVE,
      options.is_object() ? options : nlohmann::json::object(), std::move(saved), std::move(chosen),
      std::move(reply));
}

}  // namespace vantrel
