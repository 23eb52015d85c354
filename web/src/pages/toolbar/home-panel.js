// The home panel: the toolbar window turned into a 360 x 520 panel that shows who
// is signed in, recent collections and captures, and the way to the other windows.
import {
  collectionPageUrl,
  getBaseUrl,
  getRecentCollections,
  getUserProfile,
  settingsWaitText,
  shareLinkUrl,
} from '../../shared/api.js';
import {
  clearToken,
  getCapturesWithSync,
  isAuthenticated,
  readFileBytes,
  setPendingCapture,
} from '../../shared/ipc.js';
import { createPairing, tokenPlaceholder } from '../../shared/device-pairing.js';
import {
  captureName,
  failureMessage,
  LIBRARY_UNREADABLE,
  readableServiceItem,
  timeAgo,
} from '../../shared/library-text.js';
import { getCurrentWindow, openUrl } from '../../shared/shell.js';
import { showToast } from '../../shared/toast.js';
import { bringForwardOrCreate, dashboardWindow, preferencesWindow } from '../../shared/windows.js';
import { dropDelayMenu, isToolbarMode, leaveToolbarMode, showToolbarMode } from './bar.js';
import {
  captureMeta,
  collectionLetter,
  collectionTitle,
  EMPTY_TEXT,
  LOCAL_COUNT_ALONE,
  LOCAL_COUNT_WITH_REMOTE,
  REMOTE_COUNT,
  syncBadgeState,
} from './home-cards.js';

const PANEL_WIDTH = 360;
const PANEL_HEIGHT = 520;
const COPIED_MS = 1500;

const SCREENS = { loading: 'screen-loading', login: 'screen-login', home: 'screen-home' };
const SVG = 'http://www.w3.org/2000/svg';
const ICONS = {
  pencil: ['M4 20h4L19 9l-4-4L4 16v4z', 'M13.5 6.5l4 4'],
  link: ['M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1', 'M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1'],
  check: ['M5 12l5 5 9-10'],
  picture: ['M4 5h16v14H4z', 'M4 16l5-5 4 4 3-3 4 4', 'M15 9h.01'],
};

const appWindow = getCurrentWindow();
const $ = (id) => document.getElementById(id);
const nonEmpty = (value) => (typeof value === 'string' && value !== '' ? value : null);

// The signed-in user's profile, or null.
let profile = null;
// Each opening of the panel and each list load takes a number; only the newest
// one may change the page, so two quick tray clicks fill the list once.
let newestOpening = 0;
let newestListLoad = 0;
let capture = { openEditorWindow: async () => {}, startRegionCapture: async () => {} };

function showHomeScreen(name) {
  for (const [screen, id] of Object.entries(SCREENS)) $(id).hidden = screen !== name;
}

export async function showHomePanel() {
  const opening = ++newestOpening;
  const stillOpening = () => opening === newestOpening && !isToolbarMode();
  leaveToolbarMode();
  dropDelayMenu();
  $('toolbar').hidden = true;
  $('home-panel').hidden = false;
  document.body.classList.add('home-mode');
  // A capture trigger may take the window back while these travel.
  for (const step of [
    () => appWindow.setAlwaysOnTop(false),
    () => appWindow.setSize(PANEL_WIDTH, PANEL_HEIGHT),
    () => appWindow.center(),
  ]) {
    if (!stillOpening()) return;
    await step();
  }
  showHomeScreen('loading');
  let shown = null;
  try {
    shown = (await isAuthenticated()) ? await getUserProfile() : null;
  } catch (error) {
    console.error('Auth check failed:', error);
  }
  if (opening !== newestOpening) return;
  renderUserBar(shown);
  showHomeScreen('home');
}

function renderUserBar(next) {
  profile = next ?? null;
  $('user-bar').hidden = !profile;
  $('btn-logout').hidden = !profile;
  if (profile) {
    const avatar = $('user-avatar');
    const image = nonEmpty(profile.image);
    if (image) avatar.src = image;
    else avatar.removeAttribute('src');
    avatar.hidden = !image;
    $('user-name').textContent = nonEmpty(profile.name) ?? nonEmpty(profile.email) ?? 'User';
  }
  loadRecentList();
}

function emptyState(content) {
  const item = document.createElement('div');
  item.className = 'empty-state';
  if (typeof content === 'string') item.textContent = content;
  else item.append(content);
  return item;
}

function spinner(className) {
  const ring = document.createElement('div');
  ring.className = className;
  return ring;
}

async function loadRecentList() {
  const load = ++newestListLoad;
  const list = $('recent-list');
  list.replaceChildren(emptyState(spinner('spinner small')));
  const cards = [];
  try {
    if (await isAuthenticated()) {
      const baseUrl = await getBaseUrl();
      const collections = (await getRecentCollections(REMOTE_COUNT)).filter(readableServiceItem);
      for (const collection of collections) cards.push(collectionCard(collection, baseUrl));
    }
  } catch (error) {
    console.error('Failed to load remote collections:', error);
    const waiting = settingsWaitText(error);
    if (waiting !== null) cards.push(element('div', 'empty-state settings-wait', waiting));
  }
  const remoteShown = cards.some((card) => card.classList.contains('recent-card'));
  try {
    const captures = await getCapturesWithSync(remoteShown ? LOCAL_COUNT_WITH_REMOTE : LOCAL_COUNT_ALONE);
    if (captures.length > 0 && remoteShown) cards.push(sectionDivider('Local Captures'));
    for (const record of captures) cards.push(captureCard(record));
  } catch (error) {
    console.error('Failed to load local captures:', error);
    // "No captures yet" would tell the user that their captures are gone.
    if (remoteShown) cards.push(sectionDivider('Local Captures'));
    cards.push(element('div', 'empty-state library-error', `${LIBRARY_UNREADABLE}: ${failureMessage(error)}`));
  }
  if (load !== newestListLoad) return;
  list.replaceChildren(...(cards.length > 0 ? cards : [emptyState(EMPTY_TEXT)]));
}

function icon(name, className = '') {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  if (className) svg.setAttribute('class', className);
  for (const d of ICONS[name]) {
    const path = document.createElementNS(SVG, 'path');
    path.setAttribute('d', d);
    svg.append(path);
  }
  return svg;
}

function element(tag, className, text) {
  const made = document.createElement(tag);
  made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

function sectionDivider(text) {
  return element('div', 'section-divider', text);
}

function cardAction(title, iconName, action) {
  const button = element('button', 'card-action');
  button.type = 'button';
  button.title = title;
  button.append(icon(iconName));
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    action(button);
  });
  return button;
}

function card({ local, tile, title, meta, actions, open }) {
  const made = element('div', local ? 'recent-card local' : 'recent-card');
  const buttons = element('div', 'card-actions');
  buttons.append(...actions);
  const thumb = element('div', 'card-thumb');
  thumb.append(...tile, buttons);
  made.append(thumb, element('div', 'card-title', title), element('div', 'card-meta', meta));
  made.title = title;
  made.addEventListener('click', open);
  return made;
}

function collectionCard(collection, baseUrl) {
  const title = collectionTitle(collection);
  const page = collectionPageUrl(baseUrl, collection.id);
  const link = shareLinkUrl(baseUrl, collection.slug);
  const open = () => openUrl(page).catch((error) => console.error('Failed to open collection:', error));
  return card({
    local: false,
    tile: [element('span', 'card-letter', collectionLetter(title))],
    title,
    meta: timeAgo(collection.createdAt),
    actions: [
      cardAction('Edit in canvas', 'pencil', open),
      cardAction('Copy share link', 'link', (button) => copyShareLink(button, link)),
    ],
    open,
  });
}

function captureCard(record) {
  const badge = element('span', 'sync-badge sync-dot');
  badge.dataset.state = syncBadgeState(record);
  const open = () => openLocalCapture(record);
  return card({
    local: true,
    tile: [icon('picture', 'card-picture'), badge],
    title: captureName(record.filepath),
    meta: captureMeta(record),
    actions: [cardAction('Open in annotator', 'pencil', open)],
    open,
  });
}

const copiedTimers = new WeakMap();

// The link goes to the clipboard within the click itself: the browser lets a
// page write there only while it handles the user's action.
async function copyShareLink(button, link) {
  try {
    await navigator.clipboard.writeText(link);
  } catch (error) {
    console.error('Failed to copy share link:', error);
    return;
  }
  clearTimeout(copiedTimers.get(button));
  button.replaceChildren(icon('check', 'copied'));
  copiedTimers.set(
    button,
    setTimeout(() => button.replaceChildren(icon('link')), COPIED_MS),
  );
}

// A capture whose file is gone or unreadable says so: a click that does nothing
// tells the user nothing.
export async function openLocalCapture(record) {
  try {
    const bytes = await readFileBytes(record.filepath);
    await setPendingCapture(bytes);
    await capture.openEditorWindow(record.id);
  } catch (error) {
    console.error('Failed to open local capture:', error);
    showToast(`Failed to open capture: ${failureMessage(error)}`, null, 'error');
  }
}

export const openSettingsWindow = () => bringForwardOrCreate(preferencesWindow, 'Failed to open settings:');
export const openDashboardWindow = () => bringForwardOrCreate(dashboardWindow, 'Failed to open dashboard:');

function showLoginError(text) {
  const line = $('login-error');
  line.textContent = text ?? '';
  line.hidden = !text;
}

// After a token is stored: the panel shows the user, or the sign-in screen
// with the reason when the service gives no profile for it.
async function showSignedIn(failureText) {
  showHomeScreen('loading');
  const signedIn = await getUserProfile();
  if (signedIn) {
    renderUserBar(signedIn);
    showHomeScreen('home');
  } else {
    showLoginError(failureText);
    showHomeScreen('login');
  }
}

function createHomePairing() {
  const tokenField = $('login-token-input');
  return createPairing({
    button: $('btn-browser-login'),
    idleText: 'Sign in with Browser',
    waitingText: (code) => `Waiting for approval (${code})...`,
    showMessage: showLoginError,
    clearMessage: () => showLoginError(null),
    clearMessageAtStart: false,
    expiryText: 'Pairing code expired. Try again.',
    startFailureText: () => 'Could not connect to server. Check your internet.',
    onStartFailure: (error) => console.error('Pairing flow failed:', error),
    onApproved: () => showSignedIn('Token received but profile fetch failed.'),
    tokenField,
    storeFailureText: () => 'Failed to save token',
    onTokenSaved: async () => {
      showLoginError(null);
      tokenField.value = '';
      await showSignedIn('Token saved but failed to fetch profile. Check your token.');
    },
  });
}

async function homeSignOut() {
  try {
    await clearToken();
  } catch (error) {
    console.error('Failed to sign out:', error);
    return;
  }
  profile = null;
  showHomeScreen('login');
}

async function backToToolbar() {
  try {
    await showToolbarMode();
  } catch (error) {
    console.error('Failed to return to the toolbar:', error);
  }
}

export function installHomePanel(flows) {
  capture = flows;
  $('login-token-input').placeholder = tokenPlaceholder;
  const pairing = createHomePairing();
  const signInWithBrowser = () => pairing.signIn();
  const saveLoginToken = () => pairing.saveToken();
  const onClick = (id, action) => $(id).addEventListener('click', action);
  onClick('btn-home-capture', async () => {
    await backToToolbar();
    await capture.startRegionCapture();
  });
  onClick('btn-home-back', backToToolbar);
  onClick('btn-home-settings', openSettingsWindow);
  onClick('btn-view-all', openDashboardWindow);
  onClick('btn-logout', homeSignOut);
  onClick('btn-browser-login', signInWithBrowser);
  onClick('btn-save-login-token', saveLoginToken);
}
