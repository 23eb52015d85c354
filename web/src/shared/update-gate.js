// The update gate: what covers the window for good once the web service stops
// supporting this version, put up by the client's version check and by any
// request the service answers with 426. Every page loads its own copy, so the
// gate comes once per window.
import { openUrl } from '../shell/opener.js';
import { appVersion, defaultBaseUrl } from './build-settings.js';

// Where the latest release is downloaded when the service names no address.
export const releasePageUrl = `${defaultBaseUrl}/download`;

const nonEmptyText = (value) => (typeof value === 'string' && value !== '' ? value : null);

const gateStyles = {
  cover:
    'position: fixed; top: 0; right: 0; bottom: 0; left: 0; z-index: 2147483647; ' +
    'display: flex; flex-direction: column; align-items: center; justify-content: center; ' +
    'gap: 14px; padding: 24px; text-align: center; background: #0b0b0f; color: white; ' +
    'font-family: system-ui, -apple-system, "Segoe UI", sans-serif;',
  icon: 'font-size: 40px;',
  title: 'font-size: 18px; font-weight: 600;',
  message: 'font-size: 13px; opacity: 0.75; max-width: 360px; line-height: 1.5;',
  button:
    'margin-top: 8px; padding: 10px 18px; border: none; border-radius: 8px; ' +
    'background: #2563eb; color: white; font-size: 14px; font-weight: 600; cursor: pointer;',
};

function gatePart(tag, style, text) {
  const part = document.createElement(tag);
  part.style.cssText = style;
  part.textContent = text;
  return part;
}

let gateShown = false;

// Covers the window for good, once per page. The service's texts go in as text.
export function showUpdateGate(info = {}) {
  if (gateShown || typeof document === 'undefined') return;
  gateShown = true;
  const downloadUrl = nonEmptyText(info?.downloadUrl) ?? releasePageUrl;
  const message =
    nonEmptyText(info?.message) ??
    `This version of Vantrel (${appVersion}) is no longer supported. Please update to continue.`;
  const gate = gatePart('div', gateStyles.cover, '');
  gate.setAttribute('data-vantrel-update-gate', '');
  const button = gatePart('button', gateStyles.button, 'Download the latest version');
  button.type = 'button';
  button.addEventListener('click', () => {
    openUrl(downloadUrl).catch(() => {});
  });
  gate.append(
    gatePart('div', gateStyles.icon, '\u2B06\uFE0F'),
    gatePart('div', gateStyles.title, 'Update required'),
    gatePart('div', gateStyles.message, message),
    button,
  );
  if (document.body) {
    document.body.append(gate);
  } else {
    document.addEventListener('DOMContentLoaded', () => (document.body ?? document.documentElement).append(gate), {
      once: true,
    });
  }
}
