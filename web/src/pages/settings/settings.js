// The preferences window: the settings of settings.json, the connection to the
// web service with the signed-in user, and the way to the dashboard. Errors show
// inline; the page has no toasts.
import './settings.css';
import { defaultBaseUrl, getBaseUrl as baseUrlOf, getUserProfile } from '../../shared/api.js';
import { createPairing, tokenPlaceholder } from '../../shared/device-pairing.js';
import { clearToken, getSettings, isAuthenticated, saveSettings } from '../../shared/ipc.js';
import { serviceAddressProblem } from '../../shared/service-address.js';
import { openDialog, ready } from '../../shared/shell.js';
import { bringForwardOrCreate, dashboardWindow } from '../../shared/windows.js';

const SAVED_MS = 2000;

const $ = (id) => document.getElementById(id);
const nonEmpty = (value) => (typeof value === 'string' && value !== '' ? value : null);
const show = (id, shown) => $(id).classList.toggle('hidden', !shown);

// What the page read at load, replaced by each saved object; null while unknown.
let loadedSettings = null;
// What the error line says of a stored address the pages refuse, while it says so.
let addressNotice = null;

// The stored address when the pages may use it (empty means the built-in one).
const usableAddress = (settings) => {
  const address = settings?.vantrel_url;
  return typeof address === 'string' && (address === '' || serviceAddressProblem(address) === null) ? address : null;
};

function fillFields(settings) {
  $('save-folder').value = settings.save_folder ?? '';
  $('auto-copy').checked = settings.auto_copy_clipboard;
  $('hotkey-region').value = settings.hotkeys.region;
  $('hotkey-fullscreen').value = settings.hotkeys.fullscreen;
  $('hotkey-window').value = settings.hotkeys.active_window;
  $('start-login').checked = settings.start_on_login;
  $('show-toolbar').checked = settings.show_toolbar_on_start;
}

async function loadPreferences() {
  try {
    const settings = await getSettings();
    loadedSettings = settings;
    fillFields(settings);
    if (typeof settings.vantrel_url === 'string' && usableAddress(settings) === null) {
      addressNotice = `${serviceAddressProblem(settings.vantrel_url)}. Save stores the built-in address ${defaultBaseUrl} in its place.`;
      showAuthError(addressNotice);
    }
    const connected = await isAuthenticated();
    renderAuthState(connected);
    if (connected) await loadProfile();
  } catch (error) {
    // A refusal of a command is a plain text, which says nothing the user can use.
    showAuthError(
      error instanceof Error ? `Could not load preferences: ${error.message}` : 'Could not load preferences.',
    );
  }
}

async function loadProfile() {
  showProfile(await getUserProfile());
}

// Without a profile the block stays as it was.
function showProfile(profile) {
  if (!profile) return;
  const avatar = $('profile-avatar');
  const image = nonEmpty(profile.image);
  if (image) avatar.src = image;
  else avatar.removeAttribute('src');
  show('profile-avatar', Boolean(image));
  $('profile-name').textContent = nonEmpty(profile.name) ?? 'User';
  $('profile-email').textContent = nonEmpty(profile.email) ?? '';
  show('user-profile', true);
}

// The outcome of a pasted token lies outside the token section, so "Connected!"
// stays readable after the connected state hides that section; every change of
// state starts without an old outcome.
function renderAuthState(connected) {
  const label = $('auth-label');
  label.textContent = connected ? 'Connected to Vantrel' : 'Not connected';
  label.classList.toggle('connected', connected);
  show('btn-login', !connected);
  show('btn-logout', connected);
  show('token-input-section', !connected);
  showTokenStatus(null);
  if (!connected) show('user-profile', false);
}

function showAuthError(text) {
  $('auth-error').textContent = text ?? '';
  show('auth-error', Boolean(text));
}

// tone: 'error', 'success' or 'warning'; no text hides the line.
function showTokenStatus(text, tone) {
  const status = $('token-status');
  status.textContent = text ?? '';
  status.dataset.tone = tone ?? '';
  show('token-status', Boolean(text));
}

// The loaded settings' address, else a fresh read's; an address the pages refuse
// fails with the text that says why.
const getBaseUrl = () =>
  baseUrlOf(async () => {
    if (!nonEmpty(loadedSettings?.vantrel_url)) loadedSettings = await getSettings();
    return loadedSettings;
  });

async function chooseSaveFolder() {
  try {
    const chosen = await openDialog({ directory: true, multiple: false });
    if (typeof chosen === 'string' && chosen !== '') $('save-folder').value = chosen;
  } catch (error) {
    console.error('Failed to choose a folder:', error);
  }
}

async function disconnectAccount() {
  try {
    await clearToken();
  } catch (error) {
    console.error('Failed to disconnect:', error);
    return;
  }
  renderAuthState(false);
}

const openDashboardWindow = () => bringForwardOrCreate(dashboardWindow, 'Failed to open dashboard:');

function settingsFromPage() {
  return {
    save_folder: $('save-folder').value === '' ? null : $('save-folder').value,
    auto_copy_clipboard: $('auto-copy').checked,
    start_on_login: $('start-login').checked,
    show_toolbar_on_start: $('show-toolbar').checked,
    hotkeys: {
      region: $('hotkey-region').value,
      fullscreen: $('hotkey-fullscreen').value,
      active_window: $('hotkey-window').value,
    },
    vantrel_url: usableAddress(loadedSettings) ?? defaultBaseUrl,
  };
}

async function savePreferences() {
  const settings = settingsFromPage();
  let kept;
  try {
    kept = await saveSettings(settings);
  } catch (error) {
    console.error('Failed to save preferences:', error);
    return;
  }
  loadedSettings = settings;
  if (addressNotice !== null && $('auth-error').textContent === addressNotice) showAuthError(null);
  addressNotice = null;
  // The file that could not be read is not lost; the user should know where it is.
  if (typeof kept === 'string') showAuthError(`The settings file that could not be read was kept as ${kept}.`);
  const button = $('btn-save-settings');
  button.textContent = 'Saved!';
  setTimeout(() => (button.textContent = 'Save'), SAVED_MS);
}

// The browser pairing reports in the error line, a pasted token in its status
// line, so each has its own place.
const browserPairing = createPairing({
  button: $('btn-login'),
  idleText: 'Connect to Vantrel',
  waitingText: (code) => `Waiting (${code})...`,
  showMessage: showAuthError,
  clearMessage: () => showAuthError(null),
  clearMessageAtStart: true,
  expiryText: 'Pairing code expired. Try again.',
  startFailureText: (error) => (error instanceof Error ? error.message : 'Could not connect to Vantrel.'),
  onApproved: async () => {
    renderAuthState(true);
    await loadProfile();
  },
  baseUrl: getBaseUrl,
  storeFailureText: () => 'Failed to save token',
});

const pastedToken = createPairing({
  tokenField: $('token-input'),
  showMessage: (text) => showTokenStatus(text, 'error'),
  storeFailureText: () => 'Failed to save token',
  onTokenSaved: async () => {
    $('token-input').value = '';
    const profile = await getUserProfile();
    renderAuthState(true);
    if (profile) {
      showTokenStatus('Connected!', 'success');
      showProfile(profile);
    } else {
      showTokenStatus('Token saved but could not verify. Check that the token is valid.', 'warning');
    }
  },
});

const connectWithBrowser = () => browserPairing.signIn();
const saveSettingsToken = () => pastedToken.saveToken();

$('token-input').placeholder = tokenPlaceholder;
$('btn-login').addEventListener('click', connectWithBrowser);
$('btn-save-token').addEventListener('click', saveSettingsToken);
$('btn-choose-folder').addEventListener('click', chooseSaveFolder);
$('btn-logout').addEventListener('click', disconnectAccount);
$('btn-open-dashboard').addEventListener('click', openDashboardWindow);
$('btn-save-settings').addEventListener('click', savePreferences);

loadPreferences();
ready();
