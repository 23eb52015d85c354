#pragma once

namespace vantrel {

class CaptureState;
class ScreenSource;
class ClipboardWriter;
class CredentialStore;

// What command bodies may reach beyond their arguments. `main` builds the real
// platform pieces; tests pass fakes or leave a piece out when no command uses it.
struct CommandContext {
  CaptureState& capture_state;
  ScreenSource* screen = nullptr;
  ClipboardWriter* clipboard = nullptr;
  CredentialStore* credentials = nullptr;
};

}  // namespace vantrel
