#pragma once

namespace vantrel {

class CaptureState;
class ScreenSource;
class ClipboardWriter;
class CredentialStore;
class ImageDecoder;
class CaptureCompactor;

// What command bodies may reach beyond their arguments. `main` builds the real
// platform pieces; tests pass fakes or leave a piece out when no command uses it.
struct CommandContext {
  CaptureState& capture_state;
  ScreenSource* screen = nullptr;
  ClipboardWriter* clipboard = nullptr;
  CredentialStore* credentials = nullptr;
  // Stateless: the one piece a command that runs on a worker thread may use.
  const ImageDecoder* image_decoder = nullptr;
  // Encodes the library's new capture files again, smaller, off the main thread.
  CaptureCompactor* compactor = nullptr;
};

}  // namespace vantrel
