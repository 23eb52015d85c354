// Short notices in the bottom right corner that remove themselves. Pages that
// show them link toast.css themselves, so this module carries no style.

const SHOWN_MS = 5000;
const FADE_MS = 200;
// From a showToast call, or expireToast, until the notice is gone.
export const TOAST_LIFETIME_MS = SHOWN_MS + FADE_MS;

export function showToast(message, link = null, kind = 'success') {
  expireToast(addToast(message, link, kind));
}

// The notice in the stack, fading in on the next frame, and there until
// `expireToast`: a page whose window is not on screen yet starts its seconds later.
export function addToast(message, link = null, kind = 'success') {
  let stack = document.getElementById('toast-container');
  if (!stack) {
    stack = document.createElement('div');
    stack.id = 'toast-container';
    document.body.appendChild(stack);
  }
  const notice = document.createElement('div');
  notice.className = kind === 'error' ? 'vantrel-toast error' : 'vantrel-toast';
  const text = document.createElement('span');
  text.textContent = message;
  notice.appendChild(text);
  if (link) {
    const anchor = document.createElement('a');
    anchor.href = link.url;
    anchor.textContent = link.text;
    anchor.target = '_blank';
    anchor.rel = 'noopener';
    notice.appendChild(anchor);
  }
  stack.appendChild(notice);
  requestAnimationFrame(() => {
    notice.style.opacity = '1';
    notice.style.transform = 'translateY(0)';
  });
  return notice;
}

// Shows the notice 5 s from now, then fades it out and removes it.
export function expireToast(notice) {
  setTimeout(() => {
    notice.style.opacity = '0';
    notice.style.transform = 'translateY(10px)';
    setTimeout(() => notice.remove(), FADE_MS);
  }, SHOWN_MS);
}
