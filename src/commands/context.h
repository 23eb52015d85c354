#pragma once

#include <memory>

namespace vantrel {

class CaptureState;
class ScreenSource;
class ClipboardWriter;
class CredentialStore;
class ImageDecoder;
class CaptureCompactor;
class FileGrants;
struct FrozenScreen;

// What command bodies may reach beyond their arguments. `main` builds the real
// platform pieces; tests pass fakes or leave a piece out when no command uses it.
struct CommandContext {
  CaptureState& capture_state;
  ScreenSource* screen = nullptr;
  ClipboardWriter* clipboard = nullptr;
  // Stateless: a keyring command's job calls it on the keyring's thread.
  CredentialStore* credentials = nullptr;
  // Stateless: the one piece a command that runs on a worker thread may use.
  const ImageDecoder* image_decoder = nullptr;
  // Encodes the library's new capture files again, smaller, off the main thread.
  CaptureCompactor* compactor = nullptr;
  // What the file dialogs returned to each window; without it no window has any.
  FileGrants* file_grants = nullptr;
  // The picture the selection overlay shows, while the overlay window lives (it owns
  // the picture): its region capture is cut from it.
  std::weak_ptr<const FrozenScreen> frozen_screen = {};
};

}  // namespace vantrel
