#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>

#include "capture/capture_state.h"
#include "capture/png/png_codec.h"
#include "clipboard_manager.h"
#include "commands/program_commands.h"
#include "json/byte_json.h"
#include "platform/linux/gtk_clipboard_writer.h"
#include "png_read.h"

namespace vantrel {
namespace {

using testing::read_rgba8_png;
using testing::TestClipboardManager;

// status stays -1 when the program could not be started; otherwise it holds the raw status from
// waitpid, which is 0 only for a normal exit with code 0.
struct Finished {
  int status = -1;
  std::string out;
};

// Runs a program while this process's GTK loop keeps turning, as the running
// program's loop would, so the selection we own is served to it.
Finished run_serving_selections(std::vector<std::string> argv) {
  // The pointers reach into argv's own strings, which live as long as this call because argv was
  // taken by value.
  std::vector<char*> args;
  for (std::string& arg : argv) {
    args.push_back(arg.data());
  }
  args.push_back(nullptr);
  GPid pid = 0;
  gint out_fd = -1;
  GError* error = nullptr;
  // G_SPAWN_DO_NOT_REAP_CHILD leaves the child to waitpid below, so its status can be read; only
  // stdout is piped.
  if (!g_spawn_async_with_pipes(
          nullptr, args.data(), nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
          nullptr, &pid, nullptr, &out_fd, nullptr, &error)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return {};
  }
  ::fcntl(out_fd, F_SETFL, O_NONBLOCK);
  // The output is read without blocking so the loop keeps running GTK: xclip asks this process for
  // the selection, and a blocked read would leave that request unserved until the deadline.
  Finished run;
  bool open = true;
  bool exited = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((open || !exited) && std::chrono::steady_clock::now() < deadline) {
    char buffer[65536];
    ssize_t n;
    // Reads until the pipe has nothing more for now (n < 0) or is closed (n == 0); n is read below
    // only while the pipe was still open.
    while (open && (n = ::read(out_fd, buffer, sizeof buffer)) != 0) {
      if (n < 0) {
        break;
      }
      run.out.append(buffer, static_cast<std::size_t>(n));
    }
    if (open && n == 0) {
      open = false;
    }
    if (!exited && ::waitpid(pid, &run.status, WNOHANG) == pid) {
      exited = true;
    }
    // When GTK had nothing to dispatch, a 1 ms sleep keeps the loop from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) {
      g_usleep(1000);
    }
  }
  ::close(out_fd);
  // After 20 s the program is killed and reaped so no child outlives the test, and the run counts
  // as a failure.
  if (!exited) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &run.status, 0);
    ADD_FAILURE() << argv[0] << " did not finish";
  }
  g_spawn_close_pid(pid);
  return run;
}

Finished paste(const char* target) {
  return run_serving_selections({"xclip", "-selection", "clipboard", "-t", target, "-o"});
}

class X11Clipboard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  // The table is built once for the whole suite. A name dispatch does not know comes back as the
  // refusal "not a command", so it fails the comparisons instead of throwing.
  CommandResult copy(const Bytes& bytes) {
    static const CommandTable table = program_commands();
    CaptureState state;
    CommandContext context{state, nullptr, &clipboard_};
    return dispatch(table, "copy_image_to_clipboard",
                    R"({"pngBytes":)" + write_byte_array(bytes) + "}", context)
        .value_or(std::unexpected("not a command"));
  }

  GtkClipboardWriter clipboard_;
};

// Alpha is the byte's index times 7/4, wrapped to 8 bits: i = 4 gives 7, i = 148 gives 259, stored
// as 3. So each pixel's alpha differs from its neighbours', and a paste that lost or changed alpha
// would not match.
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

  // The window is destroyed and the loop drained before any paste, so the pastes show the
  // clipboard outlives the window that was open when it was copied.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  ASSERT_EQ(copy(*png), CommandResult("null"));
  gtk_widget_destroy(window);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }

  Finished targets = paste("TARGETS");
  EXPECT_EQ(targets.status, 0);
  EXPECT_NE(targets.out.find("image/png"), std::string::npos) << targets.out;
  // Two rounds show the picture can be served more than once.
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
  // "BM" opens every BMP file.
  EXPECT_TRUE(bitmap.out.starts_with("BM")) << bitmap.out.substr(0, 16);

  // The hand-over of a quitting program: without a clipboard manager it returns at
  // once, without its wait, and the picture stays ours.
  const auto start = std::chrono::steady_clock::now();
  clipboard_.hand_over(std::chrono::seconds(20));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(paste("image/png").status, 0);
}

TEST_F(X11Clipboard, AJpegIsCopiedOpaque) {
  GdkPixbuf* source = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 40, 30);
  gdk_pixbuf_fill(source, 0x3080c0ff);
  gchar* jpeg = nullptr;
  gsize size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(source, &jpeg, &size, "jpeg", nullptr, nullptr));
  g_object_unref(source);
  const Bytes bytes(jpeg, jpeg + size);
  g_free(jpeg);
  // A JPEG starts with 0xff, so this confirms the encoder gave JPEG bytes.
  ASSERT_EQ(bytes[0], 0xff);

  ASSERT_EQ(copy(bytes), CommandResult("null"));
  Finished pasted = paste("image/png");
  ASSERT_EQ(pasted.status, 0);
  auto image = read_rgba8_png(Bytes(pasted.out.begin(), pasted.out.end()));
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(image->width, 40u);
  ASSERT_EQ(image->height, 30u);
  // JPEG is lossy, so red and blue may be off by 3; alpha must be exactly 255.
  for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
    EXPECT_NEAR(image->pixels[i], 0x30, 3);
    EXPECT_NEAR(image->pixels[i + 2], 0xc0, 3);
    ASSERT_EQ(image->pixels[i + 3], 255);
  }
}

// Asks X on a separate connection which window now owns CLIPBOARD; 9 is the length of that name.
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

// At quit the picture goes to the clipboard manager, whichever kind runs: the wait
// ends when the manager confirms or takes the clipboard over, and only one that
// answers nothing keeps it for its whole length. GTK's own store at shutdown, which
// would wait 10 s for an answer that never comes, is not asked to keep anything.
TEST_F(X11Clipboard, AtQuitThePictureIsHandedToTheClipboardManagerWhicheverItIs) {
  using Answer = TestClipboardManager::Answer;
  struct Case {
    const char* name;
    Answer answer;
    std::chrono::milliseconds wait;
    bool taken;
  };
  const Case cases[] = {
      {"a manager that confirms", Answer::confirms, std::chrono::seconds(20), true},
      {"a manager that takes the picture and never confirms", Answer::takes_without_confirming,
       std::chrono::seconds(20), true},
      {"a manager that answers nothing", Answer::nothing, std::chrono::milliseconds(300), false},
  };
  const RgbaImage picture = translucent_pattern();
  for (const Case& c : cases) {
    // The clipboard is copied again in each case, because the manager of the case before may have
    // taken it over.
    ASSERT_EQ(copy(*encode_png(picture)), CommandResult("null")) << c.name;
    TestClipboardManager manager(c.answer);
    // GTK's own store is called with the manager running; it must send the manager no request.
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    EXPECT_EQ(manager.save_requests(), 0) << c.name << ": the toolkit's own store asked";

    const auto start = std::chrono::steady_clock::now();
    clipboard_.hand_over(c.wait);
    // Ended by the manager, well before a wait of 20 s; a wait of 300 ms, however
    // slow the machine, long before 10 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
    EXPECT_EQ(manager.save_requests(), 1) << c.name;
    EXPECT_EQ(manager.saved(), c.taken) << c.name;
    // The manager owns the selection only in the cases where it took the picture.
    EXPECT_EQ(clipboard_owner() == manager.window(), c.taken) << c.name;

    // From the manager once it took it, else still from us.
    Finished pasted = paste("image/png");
    ASSERT_EQ(pasted.status, 0) << c.name;
    auto image = read_rgba8_png(Bytes(pasted.out.begin(), pasted.out.end()));
    ASSERT_TRUE(image) << c.name << ": " << image.error();
    EXPECT_EQ(image->pixels, picture.pixels) << c.name;
  }
}

// The CRC PNG stores after each chunk, computed bit by bit without a table.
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

void append_crc(Bytes& png, std::size_t chunk_type_at) {
  // The sum covers everything from the chunk's type to the current end, that is the type and the
  // data.
  const std::uint32_t crc = crc32_of(png.data() + chunk_type_at, png.size() - chunk_type_at);
  for (int shift = 24; shift >= 0; shift -= 8) {
    png.push_back(static_cast<std::uint8_t>(crc >> shift));
  }
}

// A PNG that announces 20000 x 20000 pixels (1.6 GB as RGBA) in a few bytes: the
// header, then the start of the pixel data, where decoders allocate.
Bytes huge_png_header() {
  Bytes png = {0x89, 'P', 'N', 'G',  '\r', '\n', 0x1a, '\n', 0,    0, 0, 13, 'I', 'H', 'D',
               'R',  0,   0,   0x4e, 0x20, 0,    0,    0x4e, 0x20, 8, 6, 0,  0,   0};
  // 12 is where the header chunk's type starts: after the 8-byte signature and the 4-byte length.
  append_crc(png, 12);
  // The + 4 skips the length field of the chunk appended next, so idat points at its type.
  const std::size_t idat = png.size() + 4;
  for (std::uint8_t byte : Bytes{0, 0, 0, 2, 'I', 'D', 'A', 'T', 0x78, 0x01}) {
    png.push_back(byte);
  }
  append_crc(png, idat);
  return png;
}

// Every refusal must start with its case's text and be longer than the bare prefix, so some reason
// always follows it, even where the expected text is the prefix alone.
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
