#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "config/pages.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace vantrel {

// The page scheme: every page of the embedded table is served under it.
inline constexpr std::string_view page_scheme_name = "vantrel-app";
inline constexpr std::string_view page_host = "localhost";

// Serves the embedded page table under the page scheme of `context`, secure and
// CORS-enabled so module scripts load; each request decompresses its file afresh.
void register_page_scheme(WebKitWebContext* context, PageTable pages);

// An address of the embedded pages, and nothing elsewhere.
bool is_page_uri(std::string_view uri);

// The address of a window's page ("index.html?captureId=3", "/toolbar.html"); refused
// for anything that would lead elsewhere.
std::expected<std::string, std::string> page_address(std::string_view page);

// The key of the page-table entry that answers `uri`, after every fallback of the
// lookup, so "toolbar", "toolbar.html/" and "%74oolbar.html" are all "/toolbar.html".
std::expected<std::string, std::string> served_page_key(PageTable pages, std::string_view uri);

}  // namespace vantrel
