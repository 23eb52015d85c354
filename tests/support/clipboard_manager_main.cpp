// A clipboard manager for the stories, on $DISPLAY, until its standard input closes:
//   clipboard_manager [--takes-without-confirming | --answers-nothing]
// Prints "ready" once it owns CLIPBOARD_MANAGER, then "asked" at each request to save
// and "saved" once it holds the picture, which it then serves as the clipboard.
#include <cstdio>
#include <optional>
#include <string_view>

#include "clipboard_manager.h"

namespace {

using vantrel::testing::TestClipboardManager;

std::optional<TestClipboardManager::Answer> answer_of(std::string_view option) {
  if (option.empty()) {
    return TestClipboardManager::Answer::confirms;
  }
  if (option == "--takes-without-confirming") {
    return TestClipboardManager::Answer::takes_without_confirming;
  }
  if (option == "--answers-nothing") {
    return TestClipboardManager::Answer::nothing;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const auto answer = answer_of(argc > 1 ? argv[1] : "");
  if (!answer) {
    std::fputs("usage: clipboard_manager [--takes-without-confirming | --answers-nothing]\n",
               stderr);
    return 2;
  }
  TestClipboardManager manager(*answer, [](std::string_view line) {
    std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stdout);
  });
  std::puts("ready");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
