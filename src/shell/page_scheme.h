#pragma once

#include "config/pages.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace vantrel {

// Serves the embedded page table under the page scheme of `context`, secure and
// CORS-enabled so module scripts load; each request decompresses its file afresh.
void register_page_scheme(WebKitWebContext* context, PageTable pages);

}  // namespace vantrel
