/*
 * Each test builds the tray over a FakeShell, waits for a real tray host to embed its icon, then
 * clicks the icon with xdotool or activates menu items directly, and compares the shell's recorded
 * calls with the expected list. TrayIconTest starts a fresh tray host per test. embedded_tray sets
 * the default window icon before building, since the icon is what build_tray needs.
 * find_icon_centre both detects the embedding and stores the point that click aims at, so click
 * works only after embedded_tray has succeeded. shown_menu, items_of and collect_labels read the
 * GTK widget tree of the open menu.
 */
#include "platform/linux/gtk_tray.h"

#include <gtest/gtest.h>
#include <gtk/gtkx.h>
#include <sys/wait.h>

#include "desktop/tray.h"
#include "support/display.h"
#include "support/fake_shell.h"
#include "support/tray_host.h"

namespace vantrel {
namespace {

using testing::open_display;
using testing::run;
using testing::serve_for;
using testing::serve_until;
using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

// Deleter for the unique_ptr, so the pixbuf reference is dropped when the pointer goes.
struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};

std::unique_ptr<GdkPixbuf, PixbufUnref> test_icon() {
  // A 32x32 pixbuf with alpha and 8 bits a channel.
  GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
  // gdk_pixbuf_fill takes RGBA, so the last byte 0xff makes the icon fully opaque.
  gdk_pixbuf_fill(icon, 0x3060c0ff);
  return std::unique_ptr<GdkPixbuf, PixbufUnref>(icon);
}

// The menu that is on screen, if one is.
GtkWidget* shown_menu() {
  // A popup menu sits in its own toplevel window as that window's child; the loop keeps the last
  // mapped one it meets.
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* window = windows; window != nullptr; window = window->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window->data));
    if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_mapped(child)) {
      found = child;
    }
  }
  // Frees only the list; the windows in it are not released.
  g_list_free(windows);
  return found;
}

// Every label under `widget`, in order: an entry's text, then its accelerator.
void collect_labels(GtkWidget* widget, std::vector<std::string>& labels) {
  // Labels are leaves; containers recurse depth first, so an item's text comes before its
  // accelerator label.
  if (GTK_IS_LABEL(widget)) {
    labels.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  } else if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child != nullptr; child = child->next) {
      collect_labels(GTK_WIDGET(child->data), labels);
    }
    g_list_free(children);
  }
}

// Direct children only, separators included; submenus are not entered.
std::vector<GtkWidget*> items_of(GtkWidget* menu) {
  std::vector<GtkWidget*> items;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* child = children; child != nullptr; child = child->next) {
    items.push_back(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  return items;
}

class TrayIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VANTREL_NEED_DISPLAY();
    tray_host_ = std::make_unique<testing::TrayHost>();
    // The tray host must be running before build_tray, or the icon has nowhere to embed.
    ASSERT_TRUE(tray_host_->started());
  }

  // Dropping the host after each test means the next tray embeds into a fresh one.
  void TearDown() override { tray_host_.reset(); }

  // Builds the tray and waits until the tray host has taken the icon in.
  std::unique_ptr<GtkTray> embedded_tray() {
    // Set before build_tray, which fails with "no app icon" when none is available.
    gtk_window_set_default_icon(icon_.get());
    std::expected<std::unique_ptr<GtkTray>, std::string> tray = build_tray(tray_content(shell_));
    EXPECT_TRUE(tray) << tray.error();
    if (!tray) {
      return nullptr;
    }
    // find_icon_centre returns true once embedded and, as a side effect, records where click will
    // aim.
    EXPECT_TRUE(serve_until([&] { return find_icon_centre(); }, 10s)) << "icon never embedded";
    return std::move(*tray);
  }

  bool find_icon_centre() {
    GList* windows = gtk_window_list_toplevels();
    bool found = false;
    // Stops at the first plug that is both embedded and mapped.
    for (GList* window = windows; window != nullptr && !found; window = window->next) {
      // The embedded icon is a plug window of our own inside the tray host.
      if (GTK_IS_PLUG(window->data) && gtk_plug_get_embedded(GTK_PLUG(window->data)) &&
          gtk_widget_get_mapped(GTK_WIDGET(window->data))) {
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window->data));
        int x = 0, y = 0;
        gdk_window_get_origin(gdk_window, &x, &y);
        // The centre in root coordinates: an origin x of 100 and width 24 gives 112.
        icon_x_ = x + gdk_window_get_width(gdk_window) / 2;
        icon_y_ = y + gdk_window_get_height(gdk_window) / 2;
        found = true;
      }
    }
    g_list_free(windows);
    return found;
  }

  // Buttons use X numbering: 1 is left, 3 is right.
  void click(int button) {
    ASSERT_EQ(run("xdotool mousemove " + std::to_string(icon_x_) + " " + std::to_string(icon_y_) +
                  " click " + std::to_string(button)),
              0);
  }

  FakeShell shell_;
  std::unique_ptr<GdkPixbuf, PixbufUnref> icon_ = test_icon();
  std::unique_ptr<testing::TrayHost> tray_host_;
  int icon_x_ = 0;
  int icon_y_ = 0;
};

TEST_F(TrayIconTest, LeftClickOpensTheMenuAndBringsTheToolbarForward) {
  shell_.windows = {{"toolbar", false}};
  std::unique_ptr<GtkTray> tray = embedded_tray();
  ASSERT_TRUE(tray);

  click(1);
  const Calls forward = {"show toolbar", "focus toolbar", "emit show-home-panel null"};
  // Waits for at least three calls, then serves 200ms more so a fourth, unexpected call would also
  // show up and fail the equality.
  EXPECT_TRUE(serve_until([&] { return shell_.calls.size() >= forward.size(); }, 3s));
  serve_for(200ms);
  EXPECT_EQ(shell_.calls, forward);
  EXPECT_NE(shown_menu(), nullptr) << "the left press opens the menu";
}

TEST_F(TrayIconTest, RightClickOpensTheMenuOnlyAndItsItemsAct) {
  shell_.windows = {{"toolbar", false}};
  std::unique_ptr<GtkTray> tray = embedded_tray();
  ASSERT_TRUE(tray);

  click(3);
  ASSERT_TRUE(serve_until([] { return shown_menu() != nullptr; }, 3s));
  serve_for(200ms);
  // The right press opens the menu without touching the shell.
  EXPECT_EQ(shell_.calls, Calls{});

  // Down to "Region Capture", past the separator, and choose it.
  ASSERT_EQ(run("xdotool key Down Down Down Return"), 0);
  EXPECT_TRUE(serve_until([&] { return !shell_.calls.empty(); }, 3s));
  EXPECT_EQ(shell_.calls, Calls{R"(emit capture-trigger "region")"});
}

TEST_F(TrayIconTest, MenuShowsTheEntriesAndEachItemSendsItsId) {
  // The toolbar starts visible, so Show/Hide should query and then hide it.
  shell_.windows = {{"toolbar", true}};
  std::unique_ptr<GtkTray> tray = embedded_tray();
  ASSERT_TRUE(tray);
  click(3);
  ASSERT_TRUE(serve_until([] { return shown_menu() != nullptr; }, 3s));
  GtkWidget* menu = shown_menu();

  struct Row {
    std::vector<std::string> labels;  // empty for a separator
    Calls calls;                      // of choosing the item
  };
  // One row per menu child in order; "Delayed Capture" only holds a submenu, so activating it
  // makes no call.
  const Row rows[] = {
      {{"Open Vantrel"}, {"emit show-home-panel null", "show toolbar", "focus toolbar"}},
      {{"Dashboard"}, {"emit open-dashboard null"}},
      {{}, {}},
      {{"Region Capture", "Ctrl+Shift+S"}, {R"(emit capture-trigger "region")"}},
      {{"Full Screen", "Ctrl+Shift+F"}, {R"(emit capture-trigger "fullscreen")"}},
      {{"Active Window", "Ctrl+Shift+W"}, {R"(emit capture-trigger "window")"}},
      {{"Freeform Draw"}, {R"(emit capture-trigger "freeform")"}},
      {{"Delayed Capture"}, {}},
      {{}, {}},
      {{"Show/Hide Toolbar"}, {"visible? toolbar", "hide toolbar"}},
      {{"Preferences"}, {"create settings"}},
      {{}, {}},
      {{"Quit Vantrel"}, {"quit 0"}},
  };
  const std::vector<GtkWidget*> items = items_of(menu);
  ASSERT_EQ(items.size(), std::size(rows));
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::vector<std::string> labels;
    collect_labels(items[i], labels);
    EXPECT_EQ(labels, rows[i].labels) << "entry " << i;
    // A row with no labels must be a separator, and any other row must not be one.
    EXPECT_EQ(GTK_IS_SEPARATOR_MENU_ITEM(items[i]), rows[i].labels.empty()) << "entry " << i;
    EXPECT_TRUE(gtk_widget_get_sensitive(items[i])) << "entry " << i;
    // Cleared before each item, so each row sees only the calls of its own activation.
    shell_.calls.clear();
    if (!GTK_IS_SEPARATOR_MENU_ITEM(items[i])) {
      // Separators are not activated, so their expected calls stay empty.
      gtk_menu_item_activate(GTK_MENU_ITEM(items[i]));
    }
    EXPECT_EQ(shell_.calls, rows[i].calls) << "entry " << i;
  }

  // Index 7 is "Delayed Capture" in rows.
  GtkWidget* delayed = gtk_menu_item_get_submenu(GTK_MENU_ITEM(items[7]));
  ASSERT_NE(delayed, nullptr);
  const std::pair<const char*, const char*> delays[] = {
      {"3 seconds", R"(emit capture-trigger "delay_3")"},
      {"5 seconds", R"(emit capture-trigger "delay_5")"},
      {"10 seconds", R"(emit capture-trigger "delay_10")"}};
  const std::vector<GtkWidget*> delay_items = items_of(delayed);
  ASSERT_EQ(delay_items.size(), std::size(delays));
  // Each submenu entry has one label, and choosing it emits the delay trigger matching that label.
  for (std::size_t i = 0; i < delay_items.size(); ++i) {
    std::vector<std::string> labels;
    collect_labels(delay_items[i], labels);
    EXPECT_EQ(labels, std::vector<std::string>{delays[i].first});
    shell_.calls.clear();
    gtk_menu_item_activate(GTK_MENU_ITEM(delay_items[i]));
    EXPECT_EQ(shell_.calls, Calls{delays[i].second});
  }
}

TEST(Tray, NeedsTheApplicationIcon) {
  VANTREL_NEED_DISPLAY();
  FakeShell shell;
  // No fixture here, so embedded_tray's icon setup does not run before this build.
  const std::expected<std::unique_ptr<GtkTray>, std::string> tray = build_tray(tray_content(shell));
  ASSERT_FALSE(tray);
  EXPECT_EQ(tray.error(), "no app icon");
}

}  // namespace
}  // namespace vantrel
