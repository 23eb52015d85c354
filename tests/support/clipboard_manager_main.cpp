// A clipboard manager for the stories, on $DISPLAY, until its standard input closes:
//   clipboard_manager [--never-confirm]
// Prints "ready" once it owns CLIPBOARD_MANAGER, then "asked" at each request to save
// and "saved" once it holds the picture, which it then serves as the clipboard.
#include <cstdio>
#include <string_view>

#include "clipboard_manager.h"

int main(int argc, char** argv) {
  using vantrel::testing::TestClipboardManager;
  const bool never = argc > 1 && std::string_view(argv[1]) == "--never-confirm";
  TestClipboardManager manager(
      never ? TestClipboardManager::Answer::never : TestClipboardManager::Answer::confirms,
      [](std::string_view line) {
        std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
        std::fflush(stdout);
      });
  std::puts("ready");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
