#pragma once

#include <expected>
#include <string>
#include <vector>

#include "config/default_icon.h"
#include "config/identity.h"
#include "config/pages.h"

namespace vantrel {

// The built-in application configuration, fixed when the program is built and read
// only afterwards.
struct AppContext {
  Identity identity;
  std::string dev_server_url;  // development builds only; release builds never load from it
  std::string pages_folder;    // where the page build writes, relative to config/
  const IconImage* default_icon = nullptr;
  std::vector<std::string> deep_link_schemes;
  PageTable pages;
};

// Every input is a constant, so an error here means the program was built wrong.
std::expected<AppContext, std::string> build_app_context(PageTable pages);

}  // namespace vantrel
