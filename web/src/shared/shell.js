// The shell's operations that the pages use. Pages reach the native side only
// through shared/: program commands through ipc.js, windows they open through
// windows.js, and everything else of the shell through this module.
export { painted, ready } from '../shell/core.js';
export { open as openDialog, save as saveDialog } from '../shell/dialog.js';
export { emit, listen } from '../shell/event.js';
export { notify } from '../shell/notification.js';
export { openUrl } from '../shell/opener.js';
export { cursorPosition, getCurrentWindow, primaryMonitor, windowLabels } from '../shell/window.js';
