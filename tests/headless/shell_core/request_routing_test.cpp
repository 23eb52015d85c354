/*
 * Checks how bridge requests from pages are routed and how events reach pages. Router wires
 * RequestRoutes to a recording EventDelivery, the program's command table, worker pools and
 * callbacks that log shell calls, ready pages and painted pages. send feeds one JSON request with
 * any byte buffers through route_request and returns the last recorded reply. The routing tests
 * cover refusal by window label and by from_page_table, argument errors, unknown names, __ready,
 * __painted, __event_payload, byte parts and running out of memory; the EventDelivery tests cover
 * event checks, holding events until a page is ready, and the hold bound.
 */
#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "capture/capture_state.h"
#include "commands/program_commands.h"
#include "recorded_reply.h"
#include "shell_core/event_delivery.h"
#include "shell_core/request_routing.h"

namespace vantrel {
namespace {

// Every script the delivery runs, as "<label>: <script>".
struct Pages {
  std::vector<std::string> scripts;
  // Scripts are recorded rather than run, each prefixed with the label of the window it was meant
  // for.
  EventDelivery delivery{[this](std::string_view label, const std::string& script) {
    scripts.push_back(std::string(label) + ": " + script);
  }};
};

// routes is given the members declared above it, so they are built first; its callbacks reach
// ready_pages and painted_pages through this only when they are called.
struct Router {
  Pages pages;
  CaptureState state;
  CommandContext context{state};
  CommandTable commands = program_commands();
  CommandWorkers workers;
  CommandWorkers keyring_worker{1};
  CommandWorkers library_worker{1, CommandWorkers::AtStop::finish_waiting};
  std::vector<std::string> shell_calls;
  std::vector<std::string> replies;
  RequestRoutes routes{
      pages.delivery,
      commands,
      context,
      workers,
      keyring_worker,
      library_worker,
      [this](const RequestCaller& caller, const std::string& name, std::string_view arguments,
             std::vector<BytePart>, PendingReply reply) {
        shell_calls.push_back(caller.label + " " + name + " " + std::string(arguments));
        // Every shell request is logged as label, name and argument text, and is answered with the
        // same JSON string.
        reply.ok("\"from the shell\"");
      },
      [this](const RequestCaller& caller) { ready_pages.push_back(caller.label); },
      [this](const RequestCaller& caller) { painted_pages.push_back(caller.label); }};
  std::vector<std::string> ready_pages;
  std::vector<std::string> painted_pages;

  std::vector<BytePart> bytes;  // of the last reply

  // The reply lands in replies and any byte parts in bytes; an empty string means no reply has
  // been recorded yet.
  std::string send(std::string_view text, bool from_page_table = true,
                   std::vector<Bytes> buffers = {}, std::string label = "toolbar") {
    route_request(routes, RequestCaller{std::move(label), from_page_table}, text,
                  std::move(buffers), testing::recorded_reply(replies, &bytes));
    return replies.empty() ? "" : replies.back();
  }

  std::string send_from(std::string label, std::string_view text) {
    return send(text, true, {}, std::move(label));
  }
};

TEST(RequestRouting, EachRequestGoesWhereItsNameSays) {
  struct Case {
    const char* request;
    bool from_page_table;
    const char* reply;
  };
  // Names match case-sensitively. A request not from the page table is refused even for a known
  // command, and plugin:window|is is refused even from it. The payload id is echoed as JSON, so
  // "x" keeps its quotes.
  const Case cases[] = {
      {R"({"cmd":"set_pending_capture","args":{"data":[1,2]}})", true, R"({"ok":null})"},
      {R"({"cmd":"set_pending_capture","args":{"data":[1,2]}})", false,
       R"({"error":"Command set_pending_capture not allowed by ACL"})"},
      {R"({"cmd":"set_pending_capture","args":{"data":[256]}})", true,
       R"({"error":"invalid args `data` for command `set_pending_capture`: invalid byte at index 0: found 256, expected an integer from 0 to 255"})"},
      {R"({"cmd":"Get_pending_capture"})", true,
       R"({"error":"command Get_pending_capture not found"})"},
      {R"({"cmd":"__no_such"})", true, R"({"error":"command __no_such not found"})"},
      {R"({"cmd":"plugin:window|center","args":{"label":"toolbar"}})", true,
       R"({"ok":"from the shell"})"},
      {R"({"cmd":"plugin:window|center","args":{}})", false,
       R"({"error":"Command plugin:window|center not allowed by ACL"})"},
      {R"({"cmd":"plugin:window|is","args":{}})", true,
       R"({"error":"Command plugin:window|is not allowed by ACL"})"},
      {R"({"cmd":"__event_payload","args":{"id":7}})", true,
       R"({"error":"event payload 7 not found"})"},
      {R"({"cmd":"__event_payload","args":{"id":"x"}})", true,
       R"({"error":"event payload \"x\" not found"})"},
      {R"({"args":{}})", true, R"({"error":"invalid bridge request: missing cmd"})"},
  };
  Router router;
  for (const Case& c : cases) {
    EXPECT_EQ(router.send(c.request, c.from_page_table), c.reply) << c.request;
  }
  // Only the granted plugin:window|center reached the shell, with its argument text as sent.
  EXPECT_EQ(router.shell_calls,
            std::vector<std::string>{R"(toolbar plugin:window|center {"label":"toolbar"})"});
}

// Each window runs the program commands its page calls; any other is refused before it
// reads its arguments or runs, while a name that is no command stays not found.
TEST(RequestRouting, AWindowRunsOnlyTheProgramCommandsGrantedToIt) {
  Router router;
  const std::string park = R"({"cmd":"set_pending_capture","args":{"data":[7]}})";
  const std::string take = R"({"cmd":"get_pending_capture"})";
  // Grants follow the label: dashboard may park a capture but settings may not, toolbar may not
  // take one, and editor-4 and multi-editor-2 may.
  EXPECT_EQ(router.send_from("dashboard", park), R"({"ok":null})");
  EXPECT_EQ(router.send_from("settings", R"({"cmd":"set_pending_capture","args":{"data":[9]}})"),
            R"({"error":"Command set_pending_capture not allowed by ACL"})");
  EXPECT_EQ(router.send_from("toolbar", take),
            R"({"error":"Command get_pending_capture not allowed by ACL"})");
  // filepath 7 is the wrong type, yet the answer is the refusal, not an argument error, so the
  // grant is checked first.
  EXPECT_EQ(router.send_from("settings", R"({"cmd":"read_file_bytes","args":{"filepath":7}})"),
            R"({"error":"Command read_file_bytes not allowed by ACL"})")
      << "refused before its arguments are read";
  // Only dashboard's [7] was stored; the refused [9] changed nothing.
  EXPECT_EQ(router.send_from("editor-4", take), R"({"ok":[7]})")
      << "what the refused calls would have changed is as it was";
  // Taking the capture cleared it, so the next take gets null.
  EXPECT_EQ(router.send_from("multi-editor-2", take), R"({"ok":null})");
  EXPECT_EQ(router.send_from("settings", R"({"cmd":"get_captures_dir"})"),
            R"({"error":"Command get_captures_dir not allowed by ACL"})");
  // An unknown name is reported as not found, while a known but ungranted one is refused.
  EXPECT_EQ(router.send_from("settings", R"({"cmd":"get_capture_dir"})"),
            R"({"error":"command get_capture_dir not found"})");
}

TEST(RequestRouting, ReadyReleasesWhatWaitedAndStoredPayloadsAreFetchedOnce) {
  Router router;
  router.pages.delivery.listen("toolbar", "capture-complete");
  // A payload this large is not put in the script; the page is told an id and fetches the payload
  // by it.
  const std::string big = "{\"bytes\":[" + std::string(70000, '1') + "]}";
  router.pages.delivery.broadcast("capture-complete", {big, {}});
  EXPECT_TRUE(router.pages.scripts.empty()) << "nothing runs before the page is ready";
  EXPECT_TRUE(router.ready_pages.empty());

  // __ready from toolbar marks it ready, which calls the ready callback and runs the held
  // delivery.
  EXPECT_EQ(router.send(R"({"cmd":"__ready"})"), R"({"ok":null})");
  EXPECT_EQ(router.ready_pages, std::vector<std::string>{"toolbar"}) << "its window may show";
  EXPECT_EQ(router.pages.scripts,
            std::vector<std::string>{
                R"(toolbar: window.__vantrelShell.deliverStored("capture-complete",1);)"});
  EXPECT_TRUE(router.painted_pages.empty()) << "ready is not painted";
  // __painted is a separate request with its own callback.
  EXPECT_EQ(router.send(R"({"cmd":"__painted"})"), R"({"ok":null})");
  EXPECT_EQ(router.painted_pages, std::vector<std::string>{"toolbar"}) << "its shape may be read";
  EXPECT_EQ(router.send(R"({"cmd":"__event_payload","args":{"id":1}})"), "{\"ok\":" + big + "}");
  // A stored payload is removed once fetched, so the same id then fails.
  EXPECT_EQ(router.send(R"({"cmd":"__event_payload","args":{"id":1}})"),
            R"({"error":"event payload 1 not found"})");
}

// Byte values beside the text: raw into the dispatcher, raw out of it, raw through an
// event to the page that fetches it, and as numbers to a native listener.
TEST(RequestRouting, BytesOnTheCarrierStayBytes) {
  Router router;
  const Bytes png = {137, 80, 78, 71};
  // The bytes part names where its buffer goes, args.data, and its size; the null there takes the
  // 4 bytes, as the later take shows.
  const std::string park =
      R"({"cmd":"set_pending_capture","args":{"data":null},"bytes":[{"at":["args","data"],"size":4}]})";
  // Refused when not from the page table, so nothing was parked before the next send.
  EXPECT_EQ(router.send(park, false, {png}),
            R"({"error":"Command set_pending_capture not allowed by ACL"})");
  EXPECT_EQ(router.send(park, true, {png}), R"({"ok":null})");
  EXPECT_EQ(router.send_from("editor-1", R"({"cmd":"get_pending_capture"})"),
            R"({"ok":[137,80,78,71]})");
  // The reply's bytes come back as one part with an empty path, that is at the ok value itself,
  // and also as numbers in the reply text.
  ASSERT_EQ(router.bytes.size(), 1u);
  EXPECT_TRUE(router.bytes.front().at.empty());
  EXPECT_EQ(*router.bytes.front().bytes, png);

  std::vector<std::string> native;
  // A native listener gets the bytes written into the payload text as numbers.
  router.pages.delivery.listen_natively(
      "capture-complete", [&](std::string_view payload) { native.emplace_back(payload); });
  router.pages.delivery.listen("toolbar", "capture-complete");
  router.send(R"({"cmd":"__ready"})");
  router.pages.delivery.broadcast(
      "capture-complete",
      JsonWithBytes{R"({"bytes":null,"n":1})", {{{"bytes"}, std::make_shared<Bytes>(png)}}});
  EXPECT_EQ(native, std::vector<std::string>{R"({"bytes":[137,80,78,71],"n":1})"});
  EXPECT_EQ(router.pages.scripts.back(),
            R"(toolbar: window.__vantrelShell.deliverStored("capture-complete",1);)")
      << "a payload with bytes is fetched, however small";
  // Fetching gives the bytes as numbers in the text and again as a raw part.
  EXPECT_EQ(router.send(R"({"cmd":"__event_payload","args":{"id":1}})"),
            R"({"ok":{"bytes":[137,80,78,71],"n":1}})");
  ASSERT_EQ(router.bytes.size(), 1u);
  EXPECT_EQ(*router.bytes.front().bytes, png);
}

TEST(RequestRouting, ACommandThatRunsOutOfMemoryIsAnsweredAndTheNextOneRuns) {
  Router router;
  // Names of granted commands, for the check before a body runs.
  router.commands = CommandTable({
      {"read_file_bytes",
       [](const ArgumentRequest&, CommandContext&) -> CommandAnswer { throw std::bad_alloc(); }},
      {"get_settings",
       [](const ArgumentRequest&, CommandContext&) -> CommandAnswer { return CommandReply("1"); }},
  });
  // The thrown bad_alloc becomes an error reply, and the router still answers the next request.
  EXPECT_EQ(router.send(R"({"cmd":"read_file_bytes"})"),
            R"({"error":"not enough memory to answer the request"})");
  EXPECT_EQ(router.send(R"({"cmd":"get_settings"})"), R"({"ok":1})");
}

// What a page never fetched goes with its document or its window.
TEST(RequestRouting, NoPayloadIsLeftBehindWhenAPageGoesAway) {
  Router router;
  EventDelivery& delivery = router.pages.delivery;
  // The test holds one reference, so a count of 2 means the delivery holds the other.
  const auto bytes = std::make_shared<Bytes>(Bytes(100000, 1));
  for (const char* gone : {"reload", "close"}) {
    SCOPED_TRACE(gone);
    // Each round opens, listens and readies afresh, since a reload drops the listens and a close
    // drops the window.
    delivery.window_opened("toolbar");
    delivery.listen("toolbar", "capture-complete");
    delivery.page_ready("toolbar");
    delivery.broadcast("capture-complete", {R"({"bytes":null})", {{{"bytes"}, bytes}}});
    EXPECT_EQ(bytes.use_count(), 2) << "held for the page until it fetches it";
    if (std::string(gone) == "reload") {
      delivery.page_loading("toolbar");
    } else {
      delivery.window_gone("toolbar");
    }
    // Either way the stored payload is released, leaving only the test's reference.
    EXPECT_EQ(bytes.use_count(), 1);
  }
}

TEST(EventDelivery, OnlyAnEventWithAShellNameAndAJsonPayloadIsSent) {
  struct Case {
    const char* event;
    const char* payload;
    const char* refusal;  // empty: sent
  };
  for (const Case& c : {
           // Names with a colon, slash, underscore or hyphen pass; a space or an empty name fails,
           // and an empty or cut-off payload is not JSON.
           Case{"capture-trigger", R"("region")", ""},
           Case{"deep-link://new-url", R"(["vantrel://auth"])", ""},
           Case{"capture_synced", "null", ""},
           Case{"capture ready", "null", "invalid event name capture ready"},
           Case{"", "null", "invalid event name "},
           Case{"program-notice", "not json", "event program-notice: the payload is not JSON"},
           Case{"program-notice", R"({"text":)", "event program-notice: the payload is not JSON"},
           Case{"program-notice", "", "event program-notice: the payload is not JSON"},
       }) {
    const std::expected<void, std::string> checked = check_event(c.event, c.payload);
    // A passing check compares as an empty string.
    EXPECT_EQ(checked ? "" : checked.error(), c.refusal) << c.event << " " << c.payload;
  }
}

TEST(EventDelivery, ListeningPagesHearInOrderOnceReady) {
  Pages pages;
  EventDelivery& delivery = pages.delivery;
  std::vector<std::string> native;
  // Native listeners hear at once, whether or not any page is ready, including an event sent to a
  // single window.
  delivery.listen_natively("capture-trigger",
                           [&](std::string_view payload) { native.emplace_back(payload); });
  delivery.listen("toolbar", "capture-trigger");
  delivery.listen("editor-1", "capture-ready");
  delivery.page_ready("editor-1");

  delivery.broadcast("capture-trigger", {"\"region\"", {}});
  delivery.broadcast("capture-ready", {R"({"captureId":"a"})", {}});
  delivery.send_to("editor-1", "capture-trigger", {"\"fullscreen\"", {}});  // not listened to there
  // toolbar is not ready yet, so only editor-1's capture-ready runs; the send_to never reaches
  // editor-1's page because it does not listen there.
  EXPECT_EQ(pages.scripts,
            std::vector<std::string>{
                R"(editor-1: window.__vantrelShell.deliver("capture-ready",{"captureId":"a"});)"});
  EXPECT_EQ(native, (std::vector<std::string>{"\"region\"", "\"fullscreen\""}));

  pages.scripts.clear();
  // Now ready, toolbar gets the capture-trigger held for it.
  delivery.page_ready("toolbar");
  EXPECT_EQ(pages.scripts,
            std::vector<std::string>{
                R"(toolbar: window.__vantrelShell.deliver("capture-trigger","region");)"});

  // A new document listens afresh and says again when it is ready.
  pages.scripts.clear();
  // A new document drops toolbar's listens and the gone editor-1 drops out, so neither later
  // broadcast reaches a page.
  delivery.page_loading("toolbar");
  delivery.broadcast("capture-trigger", {"\"window\"", {}});
  delivery.window_gone("editor-1");
  delivery.broadcast("capture-ready", {"null", {}});
  EXPECT_TRUE(pages.scripts.empty());
}

TEST(EventDelivery, WhatComesBeforeThePageListensIsHeldUntilItIsReady) {
  Pages pages;
  EventDelivery& delivery = pages.delivery;
  // From window_opened on, events are held for the window even before its page loads or listens.
  delivery.window_opened("toolbar");
  delivery.broadcast("capture-trigger", {"\"fullscreen\"", {}});  // before the page even loads
  delivery.page_loading("toolbar");
  delivery.send_to("toolbar", "shell://created", {R"({"label":"editor-1"})", {}});
  delivery.broadcast("show-home-panel", {"null", {}});
  const std::string big = "{\"bytes\":[" + std::string(70000, '7') + "]}";
  delivery.broadcast("capture-complete", {big, {}});
  for (const char* event : {"capture-trigger", "capture-complete", "shell://created"}) {
    delivery.listen("toolbar", event);
  }
  EXPECT_TRUE(pages.scripts.empty());

  // On ready, held events are filtered by the listens made by then and run in the order sent;
  // show-home-panel is dropped and the large one becomes stored id 1.
  delivery.page_ready("toolbar");
  EXPECT_EQ(
      pages.scripts,
      (std::vector<std::string>{
          R"(toolbar: window.__vantrelShell.deliver("capture-trigger","fullscreen");)",
          R"(toolbar: window.__vantrelShell.deliver("shell://created",{"label":"editor-1"});)",
          R"(toolbar: window.__vantrelShell.deliverStored("capture-complete",1);)"}))
      << "in order, without the event the page does not listen to";
  // The stored payload can be taken by window label and id.
  ASSERT_NE(delivery.take_payload("toolbar", 1), nullptr);

  // A page that never says it is ready holds a bounded number of events.
  pages.scripts.clear();
  delivery.window_opened("stuck");
  // 150 ticks are held before the page even listens.
  for (int i = 0; i < 150; ++i) {
    delivery.broadcast("tick", {std::to_string(i), {}});
  }
  delivery.listen("stuck", "tick");
  delivery.page_ready("stuck");
  ASSERT_EQ(pages.scripts.size(), EventDelivery::most_held_events);
  // The last tick run is 99, not 149, so once the hold is full later events are dropped, not
  // earlier ones.
  EXPECT_EQ(pages.scripts.back(), R"(stuck: window.__vantrelShell.deliver("tick",99);)");
}

}  // namespace
}  // namespace vantrel
