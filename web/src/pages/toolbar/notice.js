// A notice from the program (one the user must see at start, such as a session it
// cannot capture in) as an error toast below the bar: while it shows, every fit of the
// window to the bar or the mini icon leaves room for it, whichever comes first. The
// home panel holds a toast as it is.
import { addToast, expireToast, showToast, TOAST_LIFETIME_MS } from '../../shared/toast.js';

const GAP = 6;
const stack = () => document.getElementById('toast-container');
let showing = 0;

// The window's size for the bar or the icon measured `base`, with the notices below
// it while they show. The stack is laid out at a width of its own (toolbar.css),
// whatever the window's width when they come.
export function withBarNotice(base) {
  if (!document.body.classList.contains('bar-notice')) return base;
  const box = stack().getBoundingClientRect();
  return {
    width: Math.max(base.width, Math.ceil(box.right)),
    height: Math.max(base.height, Math.ceil(box.bottom)),
  };
}

// The notice comes as the page starts, before its window is on screen: it is laid
// out and the window fitted to it at once, so the window's first frame holds it, and
// its seconds count from `shown`, once a frame of the page is on screen.
export async function showBarNotice(message, { isToolbarMode, barHeight, fitBar, shown }) {
  if (!isToolbarMode()) {
    showToast(message, null, 'error');
    return;
  }
  document.body.classList.add('bar-notice');
  const notice = addToast(message, null, 'error');
  stack().style.top = `${barHeight() + GAP}px`;
  showing += 1;
  const fitted = fitBar();
  await shown();
  expireToast(notice);
  setTimeout(() => {
    showing -= 1;
    if (showing === 0) {
      document.body.classList.remove('bar-notice');
      stack().style.top = '';
    }
    if (isToolbarMode()) fitBar();
  }, TOAST_LIFETIME_MS);
  await fitted;
}
