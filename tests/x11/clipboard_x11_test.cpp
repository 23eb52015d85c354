/*
 * Tests copying images to the X11 clipboard through the program's copy_image_to_clipboard command,
 * then pasting them back with xclip run as a child process while this process's GTK loop answers
 * its selection requests. Four cases are checked: a PNG round trip that keeps every pixel and
 * alpha value, a JPEG that comes back opaque, handing the picture to a clipboard manager at quit,
 * and refusing bytes that are no image or too large. TestClipboardManager plays the manager on its
 * own connection and thread. The fixture's one GtkClipboardWriter keeps owning the clipboard
 * between a test's copy and its pastes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "bridge/program_commands.h"
#include "capture/capture_state.h"
#include "capture/png/png_codec.h"
#include "platform/linux/gtk_clipboard_writer.h"
#include "png_read.h"

namespace vantrel {
namespace {

using testing::read_rgba8_png;

// The exit status as filled in by waitpid, or -1 if the child never ran. `out` holds everything
// the child wrote to stdout.
struct Finished {
  int status = -1;
  std::string out;
};

// Runs a program while this process's GTK loop keeps turning, as the running
// program's loop would, so the selection we own is served to it.
Finished run_serving_selections(std::vector<std::string> argv) {
  // The pointers aim into argv's own strings, which is why argv is taken by value and not const:
  // it must stay alive until the spawn is done.
  std::vector<char*> args;
  for (std::string& arg : argv) {
    args.push_back(arg.data());
  }
  args.push_back(nullptr);
  GPid pid = 0;
  gint out_fd = -1;
  GError* error = nullptr;
  // DO_NOT_REAP_CHILD leaves the child for the waitpid calls below, so its exit status can be
  // read. Only stdout is piped.
  if (!g_spawn_async_with_pipes(
          nullptr, args.data(), nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
          nullptr, &pid, nullptr, &out_fd, nullptr, &error)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    // The default Finished has status -1, so every caller's status check fails.
    return {};
  }
  ::fcntl(out_fd, F_SETFL, O_NONBLOCK);
  Finished run;
  bool open = true;
  bool exited = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Keeps going until stdout has reached end of file and the child has been reaped, or until 20
  // seconds have passed.
  while ((open || !exited) && std::chrono::steady_clock::now() < deadline) {
    char buffer[65536];
    ssize_t n;
    // Drains whatever is ready. A read of -1 (nothing ready yet) ends this pass, and a read of 0
    // means end of file.
    while (open && (n = ::read(out_fd, buffer, sizeof buffer)) != 0) {
      if (n < 0) {
        break;
      }
      run.out.append(buffer, static_cast<std::size_t>(n));
    }
    if (open && n == 0) {
      open = false;
    }
    // WNOHANG polls, so a child that is still running never blocks the loop.
    if (!exited && ::waitpid(pid, &run.status, WNOHANG) == pid) {
      exited = true;
    }
    // One non-blocking turn of the default context dispatches pending X events, such as the
    // child's selection requests. When nothing was pending, sleep 1 ms instead of spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) {
      g_usleep(1000);
    }
  }
  ::close(out_fd);
  // On timeout the child is killed and then reaped, so it leaves no zombie. Its status then
  // reports the kill, which fails the caller's check.
  if (!exited) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &run.status, 0);
    ADD_FAILURE() << argv[0] << " did not finish";
  }
  g_spawn_close_pid(pid);
  return run;
}

// xclip writes the clipboard's content in the requested target to stdout.
Finished paste(const char* target) {
  return run_serving_selections({"xclip", "-selection", "clipboard", "-t", target, "-o"});
}

class X11Clipboard : public ::testing::Test {
 protected:
  // Fails the whole suite when no display can be opened.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  // Wraps the bytes as the JSON argument {"pngBytes": [...]}. A successful copy answers "null".
  // dispatch gives no value for an unknown command name, which is turned into an error here.
  CommandResult copy(const Bytes& bytes) {
    static const CommandTable table = program_commands();
    CaptureState state;
    // A fresh CaptureState each call, but the same clipboard_, so ownership outlives the call.
    CommandContext context{state, nullptr, &clipboard_};
    return dispatch(table, "copy_image_to_clipboard",
                    R"({"pngBytes":)" + write_byte_array(bytes) + "}", context)
        .value_or(std::unexpected("not a command"));
  }

  GtkClipboardWriter clipboard_;
};

// Alpha at byte i is i*7/4 truncated to 8 bits. Pixel 1 (i=4) gets 7, pixel 2 gets 14, and pixel
// 37 gets 259, which wraps to 3. 7 and 256 share no factor, so any 256 consecutive pixels hold
// every alpha from 0 to 255, and 67x45 = 3015 pixels cover them all.
RgbaImage translucent_pattern() {
  RgbaImage image = testing::coordinate_pattern(67, 45);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i + 3] = static_cast<std::uint8_t>(i * 7 / 4);
  }
  return image;
}

TEST_F(X11Clipboard, PastedPngKeepsEveryPixelAndAlphaAfterTheWindowCloses) {
  const RgbaImage picture = translucent_pattern();
  auto png = encode_png(picture);
  ASSERT_TRUE(png);

  // The window is shown and destroyed around the copy, so the pastes prove the clipboard does not
  // depend on a window staying open.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  ASSERT_EQ(copy(*png), CommandResult("null"));
  gtk_widget_destroy(window);
  // Drains every pending event, so the destroy has been handled before the first paste.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }

  Finished targets = paste("TARGETS");
  EXPECT_EQ(targets.status, 0);
  EXPECT_NE(targets.out.find("image/png"), std::string::npos) << targets.out;
  // Pasting twice checks that reading the clipboard does not use it up.
  for (int round = 0; round < 2; ++round) {
    Finished pasted = paste("image/png");
    ASSERT_EQ(pasted.status, 0);
    auto image = read_rgba8_png(Bytes(pasted.out.begin(), pasted.out.end()));
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, picture.width);
    EXPECT_EQ(image->height, picture.height);
    EXPECT_EQ(image->pixels, picture.pixels) << "round " << round;
  }
  // The other image types come from the toolkit's own writers.
  Finished bitmap = paste("image/bmp");
  EXPECT_EQ(bitmap.status, 0);
  // BMP files begin with the bytes "BM".
  EXPECT_TRUE(bitmap.out.starts_with("BM")) << bitmap.out.substr(0, 16);

  // Without a clipboard manager this returns at once and the picture stays ours.
  clipboard_.hand_to_clipboard_manager();
  EXPECT_EQ(paste("image/png").status, 0);
}

TEST_F(X11Clipboard, AJpegIsCopiedOpaque) {
  // A 40x30 RGB pixbuf with no alpha channel, filled with red 0x30, green 0x80 and blue 0xc0.
  GdkPixbuf* source = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 40, 30);
  gdk_pixbuf_fill(source, 0x3080c0ff);
  gchar* jpeg = nullptr;
  gsize size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(source, &jpeg, &size, "jpeg", nullptr, nullptr));
  g_object_unref(source);
  const Bytes bytes(jpeg, jpeg + size);
  g_free(jpeg);
  // A JPEG stream starts with 0xFF, so this checks that the save really produced JPEG bytes.
  ASSERT_EQ(bytes[0], 0xff);

  ASSERT_EQ(copy(bytes), CommandResult("null"));
  Finished pasted = paste("image/png");
  ASSERT_EQ(pasted.status, 0);
  auto image = read_rgba8_png(Bytes(pasted.out.begin(), pasted.out.end()));
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(image->width, 40u);
  ASSERT_EQ(image->height, 30u);
  // JPEG is lossy, so colour is allowed to drift by 3. Alpha must be exactly 255 on every pixel.
  for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
    EXPECT_NEAR(image->pixels[i], 0x30, 3);
    EXPECT_NEAR(image->pixels[i + 2], 0xc0, 3);
    ASSERT_EQ(image->pixels[i + 3], 255);
  }
}

// A clipboard manager as the desktops run one (the CLIPBOARD_MANAGER protocol):
// asked to save, it fetches the image from the owner, takes the clipboard over
// and serves it from then on. It runs on its own connection and thread while
// the test's GTK loop serves the owner's side.
class TestClipboardManager {
 public:
  TestClipboardManager() {
    connection_ = xcb_connect(nullptr, nullptr);
    // Uses the first screen.
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    // A 1x1 window that is never mapped. It serves both as the selection owner and as the
    // requestor whose property receives conversions.
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    // The order must match enum Atom, because atom() indexes atoms_ by that enum.
    for (const char* name : {"CLIPBOARD_MANAGER", "SAVE_TARGETS", "CLIPBOARD", "TARGETS",
                             "image/png", "VANTREL_TEST_STASH", "VANTREL_TEST_STOP"}) {
      atoms_.push_back(intern(name));
    }
    xcb_set_selection_owner(connection_, window_, atom(manager), XCB_CURRENT_TIME);
    // A round trip, so the program's own look for a manager cannot reach the
    // server before the ownership does.
    std::free(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, atom(manager)), nullptr));
    worker_ = std::thread([this] { serve(); });
  }
  // serve() returns on any client message. The thread is joined before disconnecting because it
  // still reads from connection_.
  ~TestClipboardManager() {
    xcb_client_message_event_t stop{};
    stop.response_type = XCB_CLIENT_MESSAGE;
    stop.format = 32;
    stop.window = window_;
    stop.type = atom(stop_message);
    xcb_send_event(connection_, 0, window_, 0, reinterpret_cast<const char*>(&stop));
    xcb_flush(connection_);
    worker_.join();
    xcb_disconnect(connection_);
  }

  bool saved() const { return saved_; }
  xcb_window_t window() const { return window_; }

 private:
  enum Atom { manager, save_targets, clipboard, targets, image_png, stash, stop_message };

  xcb_atom_t atom(Atom which) const { return atoms_[which]; }
  xcb_atom_t intern(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
    // XCB_NONE when the server gave no reply.
    const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return value;
  }

  // Answers a selection request. A property of XCB_NONE tells the requestor the conversion was
  // refused.
  void notify(xcb_window_t requestor, xcb_atom_t selection, xcb_atom_t target, xcb_atom_t property,
              xcb_timestamp_t time) {
    xcb_selection_notify_event_t event{};
    event.response_type = XCB_SELECTION_NOTIFY;
    event.requestor = requestor;
    event.selection = selection;
    event.target = target;
    event.property = property;
    event.time = time;
    xcb_send_event(connection_, 0, requestor, 0, reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

  // The delete flag removes the property once it is read, so each conversion starts from an empty
  // stash. The byte count is the item count times format/8: two atoms in format 32 give 8 bytes.
  std::vector<std::uint8_t> take_stash() {
    auto* reply = xcb_get_property_reply(connection_,
                                         xcb_get_property(connection_, 1, window_, atom(stash),
                                                          XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24),
                                         nullptr);
    std::vector<std::uint8_t> value;
    if (reply != nullptr) {
      auto* data = static_cast<std::uint8_t*>(xcb_get_property_value(reply));
      value.assign(data, data + xcb_get_property_value_length(reply) * (reply->format / 8));
    }
    std::free(reply);
    return value;
  }

  // A small state machine. A SAVE_TARGETS request is remembered in saver, saver_property and
  // saver_time. It is answered only after the image has been fetched, and only if the owner
  // offered image/png; otherwise the saver is never answered.
  void serve() {
    xcb_window_t saver = XCB_NONE;
    xcb_atom_t saver_property = XCB_NONE;
    xcb_timestamp_t saver_time = XCB_CURRENT_TIME;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
      // Masking 0x80 clears the sent-event bit, so events made with xcb_send_event, such as the
      // stop message, match as well.
      const int type = event->response_type & 0x7f;
      if (type == XCB_CLIENT_MESSAGE) {
        std::free(event);
        return;
      }
      if (type == XCB_SELECTION_REQUEST) {
        auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
        // Saving begins by asking the clipboard's owner for its TARGETS, delivered into the stash
        // property on window_.
        if (request->selection == atom(manager) && request->target == atom(save_targets)) {
          saver = request->requestor;
          saver_property = request->property;
          saver_time = request->time;
          xcb_convert_selection(connection_, window_, atom(clipboard), atom(targets), atom(stash),
                                XCB_CURRENT_TIME);
          xcb_flush(connection_);
        } else if (request->selection == atom(clipboard) && request->target == atom(targets)) {
          const xcb_atom_t offered[] = {atom(targets), atom(image_png)};
          xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request->requestor,
                              request->property, XCB_ATOM_ATOM, 32, 2, offered);
          notify(request->requestor, request->selection, request->target, request->property,
                 request->time);
        } else if (request->selection == atom(clipboard) && request->target == atom(image_png)) {
          xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request->requestor,
                              request->property, atom(image_png), 8, saved_png_.size(),
                              saved_png_.data());
          notify(request->requestor, request->selection, request->target, request->property,
                 request->time);
        } else {
          notify(request->requestor, request->selection, request->target, XCB_NONE, request->time);
        }
      } else if (type == XCB_SELECTION_NOTIFY) {
        auto* answer = reinterpret_cast<xcb_selection_notify_event_t*>(event);
        // Fetches the image only when the owner's TARGETS list contains image/png.
        if (answer->target == atom(targets) && answer->property != XCB_NONE) {
          std::vector<std::uint8_t> list = take_stash();
          const auto* offered = reinterpret_cast<const xcb_atom_t*>(list.data());
          const std::size_t count = list.size() / sizeof(xcb_atom_t);
          if (std::find(offered, offered + count, atom(image_png)) != offered + count) {
            xcb_convert_selection(connection_, window_, atom(clipboard), atom(image_png),
                                  atom(stash), XCB_CURRENT_TIME);
            xcb_flush(connection_);
          }
        } else if (answer->target == atom(image_png) && answer->property != XCB_NONE) {
          saved_png_ = take_stash();
          // Takes CLIPBOARD before answering the saver, so the owner already sees the new owner
          // when its wait ends.
          xcb_set_selection_owner(connection_, window_, atom(clipboard), XCB_CURRENT_TIME);
          // Marked before the answer: the answer ends the program's wait, and
          // the test looks at once.
          saved_ = true;
          notify(saver, atom(manager), atom(save_targets), saver_property, saver_time);
        }
      }
      std::free(event);
    }
  }

  xcb_connection_t* connection_;
  xcb_window_t window_;
  std::vector<xcb_atom_t> atoms_;
  std::vector<std::uint8_t> saved_png_;
  std::atomic<bool> saved_ = false;
  std::thread worker_;
};

// Opens its own short connection to ask which window owns CLIPBOARD. 9 is the length of the name.
xcb_window_t clipboard_owner() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  auto* atom_reply =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 9, "CLIPBOARD"), nullptr);
  auto* owner = xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, atom_reply->atom), nullptr);
  const xcb_window_t window = owner->owner;
  std::free(owner);
  std::free(atom_reply);
  xcb_disconnect(connection);
  return window;
}

// The manager starts after the copy, so the copy happened without one. hand_to_clipboard_manager
// is expected to wait for the manager's answer, which is why saved() is checked at once.
TEST_F(X11Clipboard, AtQuitThePictureIsHandedToTheClipboardManager) {
  const RgbaImage picture = translucent_pattern();
  ASSERT_EQ(copy(*encode_png(picture)), CommandResult("null"));
  TestClipboardManager manager;
  clipboard_.hand_to_clipboard_manager();
  ASSERT_TRUE(manager.saved()) << "the manager was never given the picture";
  EXPECT_EQ(clipboard_owner(), manager.window());

  Finished pasted = paste("image/png");
  ASSERT_EQ(pasted.status, 0);
  auto image = read_rgba8_png(Bytes(pasted.out.begin(), pasted.out.end()));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->pixels, picture.pixels);
}

// The bitwise CRC-32 that PNG chunks use. 0u - (crc & 1) is all ones when the low bit is set and
// zero otherwise, so the polynomial is applied only on a set bit.
std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xffffffff;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
  }
  return ~crc;
}

// A chunk's CRC covers its type and data, not its length. It is appended most significant byte
// first.
void append_crc(Bytes& png, std::size_t chunk_type_at) {
  const std::uint32_t crc = crc32_of(png.data() + chunk_type_at, png.size() - chunk_type_at);
  for (int shift = 24; shift >= 0; shift -= 8) {
    png.push_back(static_cast<std::uint8_t>(crc >> shift));
  }
}

// A PNG that announces 20000 x 20000 pixels (1.6 GB as RGBA) in a few bytes: the
// header, then the start of the pixel data, where decoders allocate.
Bytes huge_png_header() {
  // The 8-byte signature, an IHDR length of 13, then width and height 0x4e20 = 20000 each, 8 bits
  // per sample, colour type 6 (RGBA), and zeros for compression, filter and interlace. The chunk
  // type starts at offset 12, after 8 signature bytes and 4 length bytes, so its CRC is computed
  // from there.
  Bytes png = {0x89, 'P', 'N', 'G',  '\r', '\n', 0x1a, '\n', 0,    0, 0, 13, 'I', 'H', 'D',
               'R',  0,   0,   0x4e, 0x20, 0,    0,    0x4e, 0x20, 8, 6, 0,  0,   0};
  append_crc(png, 12);
  // The IDAT type begins after the 4-byte length that comes first.
  const std::size_t idat = png.size() + 4;
  // An IDAT of length 2 that holds only the first two bytes of a zlib stream.
  for (std::uint8_t byte : Bytes{0, 0, 0, 2, 'I', 'D', 'A', 'T', 0x78, 0x01}) {
    png.push_back(byte);
  }
  append_crc(png, idat);
  return png;
}

// Each case must fail with an error that starts with the expected text and says more than the bare
// prefix, so a reason always follows. 20000x20000x4 = 1.6e9 bytes, well past 512 MiB (536870912).
TEST_F(X11Clipboard, BytesThatAreNoImageOrTooLargeAreRefused) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;
  };
  const Bytes png = *encode_png(translucent_pattern());
  const Case cases[] = {
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "Failed to decode image: "},
      {"empty", {}, "Failed to decode image: no bytes"},
      {"cut-off PNG", Bytes(png.begin(), png.begin() + png.size() / 2),
       "Failed to decode image: the image data ends after "},
      {"over 512 MiB", huge_png_header(),
       "Failed to decode image: an image of 20000x20000 pixels needs more than 512 MiB"},
  };
  for (const Case& c : cases) {
    CommandResult answer = copy(c.bytes);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_TRUE(answer.error().starts_with(c.error)) << c.name << ": " << answer.error();
    EXPECT_GT(answer.error().size(), std::string("Failed to decode image: ").size()) << c.name;
  }
}

}  // namespace
}  // namespace vantrel
