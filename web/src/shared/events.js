// The names of the events the program's windows and its native side send each
// other (the native side's own are in src/desktop/events.h).
export const events = Object.freeze({
  // A capture to take, from the tray, a hotkey or the dashboard; the payload is its kind.
  captureTrigger: 'capture-trigger',
  // The overlay's selection, its payload the picture's bytes.
  captureComplete: 'capture-complete',
  // A capture parked for the editor or canvas it names.
  captureReady: 'capture-ready',
  // The record of a capture whose editor opened before it came, for the editor
  // named: { recording: <its label>, record, recordError }, one of the two null.
  captureRecorded: 'capture-recorded',
  // A pass recorded a capture's media id; the payload is { captureId }.
  captureSynced: 'capture-synced',
  showHomePanel: 'show-home-panel',
  openDashboard: 'open-dashboard',
  // A notice for the user, its payload the text.
  programNotice: 'program-notice',
});
