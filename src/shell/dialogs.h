#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell_core/pending_reply.h"

typedef struct _GtkWindow GtkWindow;

namespace vantrel {

// The folder of the last file a save dialog chose, for the program's run.
struct SaveFolder {
  std::string last;
};

// Told the paths the user chose, before the page hears of them, and whether they are
// folders (an open dialog asked for a "directory").
using DialogChosen = std::function<void(const std::vector<std::string>& paths, bool folders)>;

// Native file choosers, answered when the user closes them: a path, a list of paths
// (`multiple`), or null when cancelled. `options` holds the page's option object.
// A save dialog proposed a bare file name starts in `saved`'s folder, else in the
// user's pictures folder, else at home, and remembers the folder the user chose.
void run_open_dialog(GtkWindow* parent, const nlohmann::json& options, DialogChosen chosen,
                     PendingReply reply);
void run_save_dialog(GtkWindow* parent, const nlohmann::json& options,
                     std::shared_ptr<SaveFolder> saved, DialogChosen chosen, PendingReply reply);

}  // namespace vantrel
