#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "shell_core/pending_reply.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace vantrel {

// Where the requests of window `id`'s page go, each with the reply that answers it.
class PageRequestHandler {
 public:
  // `buffers` came beside the request's text on the carrier.
  virtual void page_request(std::uint64_t id, std::string_view request_text,
                            std::vector<Bytes> buffers, PendingReply reply) = 0;

 protected:
  ~PageRequestHandler() = default;
};

// Takes the page's requests on both of its transports: script messages to the
// bridge's handler of `content`, answered with a text, and carrier messages of `view`,
// answered with a text and a memory file for each byte value.
void connect_page_bridge(WebKitUserContentManager* content, WebKitWebView* view,
                         PageRequestHandler& handler, std::uint64_t id);

}  // namespace vantrel
