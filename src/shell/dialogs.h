#pragma once

#include <nlohmann/json.hpp>

#include "shell_core/pending_reply.h"

typedef struct _GtkWindow GtkWindow;

namespace vantrel {

// Native file choosers, answered when the user closes them: a path, a list of paths
// (`multiple`), or null when cancelled. `options` holds the page's option object.
void run_open_dialog(GtkWindow* parent, const nlohmann::json& options, PendingReply reply);
void run_save_dialog(GtkWindow* parent, const nlohmann::json& options, PendingReply reply);

}  // namespace vantrel
