// A notice from the program (one the user must see at start, such as a session it
// cannot capture in) as an error toast below the bar: the window, fitted to the bar,
// grows to hold it while it shows. The home panel holds a toast as it is.
import { showToast, TOAST_LIFETIME_MS } from '../../shared/toast.js';

const GAP = 6;

// The notice's box is laid out at a width of its own (toolbar.css), whatever the
// window's width when it comes.
export function noticeWindowSize(barSize, toast) {
  return {
    width: Math.max(barSize.width, Math.ceil(toast.width)),
    height: barSize.height + GAP + Math.ceil(toast.height),
  };
}

export async function showBarNotice(message, { isToolbarMode, measureToolbar, setSize, fitBar }) {
  const underBar = isToolbarMode();
  document.body.classList.toggle('bar-notice', underBar);
  showToast(message, null, 'error');
  if (!underBar) return;
  setTimeout(() => {
    document.body.classList.remove('bar-notice');
    if (isToolbarMode()) fitBar();
  }, TOAST_LIFETIME_MS);
  // Measured without the transform its entrance starts from.
  const toast = document.getElementById('toast-container').lastElementChild;
  const box = { width: toast.offsetWidth, height: toast.offsetHeight };
  await setSize(noticeWindowSize(measureToolbar(), box));
}
