import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { settingsFor } from '../../../tests/fixtures/settings.mjs';
import { commandsOf, startPages, waitForCommand } from '../support/pages.js';

let pages;
before(async () => {
  pages = await startPages();
});
after(() => pages.stop());
beforeEach(() => {
  pages.service.reset();
  pages.service.state.user = { name: 'Ada Lovelace', email: 'ada@vantrel.example', image: '' };
});

const DEVICE = { get_device_id: { ok: '6f1c2b1e-1111-4a2b-9c3d-000000000001' } };
const connected = { is_authenticated: { ok: true }, get_token: { ok: 'vtl_good' }, ...DEVICE };
const disconnected = { is_authenticated: { ok: false }, get_token: { ok: null }, ...DEVICE };

// Opens the page and waits until loading the preferences has ended.
async function openPreferences(replies = {}) {
  const opened = await pages.open(
    'settings.html',
    { label: 'settings', replies: { ...disconnected, ...replies } },
    { viewport: { width: 500, height: 600 } },
  );
  opened.page.setDefaultTimeout(10000);
  await settle(opened.page);
  return opened;
}

async function settle(page) {
  for (let round = 0; round < 5; round += 1) await page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
}

const ownLines = (lines) =>
  lines.filter((line) => !line.startsWith('Failed to load resource')).map((line) => line.split('\n')[0]);
const shown = (page, id) => page.$eval(`#${id}`, (element) => element.checkVisibility());

// What the page shows, field by field.
const fields = (page) =>
  page.evaluate(() => {
    const value = (id) => document.getElementById(id).value;
    const ticked = (id) => document.getElementById(id).checked;
    return {
      saveFolder: value('save-folder'),
      autoCopy: ticked('auto-copy'),
      hotkeys: [value('hotkey-region'), value('hotkey-fullscreen'), value('hotkey-window')],
      startLogin: ticked('start-login'),
      showToolbar: ticked('show-toolbar'),
    };
  });

// The account section: which parts show, and the texts that do.
const account = (page) =>
  page.evaluate(() => {
    const visible = (id) => document.getElementById(id).checkVisibility();
    const label = document.getElementById('auth-label');
    return {
      label: label.textContent,
      labelColour: getComputedStyle(label).color,
      login: visible('btn-login'),
      logout: visible('btn-logout'),
      tokenSection: visible('token-input-section'),
      profile: visible('user-profile') ? document.getElementById('profile-name').textContent : null,
      error: visible('auth-error') ? document.getElementById('auth-error').textContent : null,
    };
  });

const savedSettings = async (page) => (await commandsOf(page, ['save_settings'])).map((c) => c.args.settings);

describe('preferences: the settings', () => {
  it('shows the stored settings and saves them back unchanged, a null folder and other hotkey texts included', async () => {
    const stored = {
      ...settingsFor(pages.service.url),
      save_folder: null,
      auto_copy_clipboard: false,
      start_on_login: true,
      show_toolbar_on_start: false,
      hotkeys: { region: 'Alt+1', fullscreen: 'Super+Print', active_window: 'Ctrl+Alt+W' },
    };
    const { page, console, close } = await openPreferences({ get_settings: { ok: stored } });
    assert.deepEqual(await fields(page), {
      saveFolder: '',
      autoCopy: false,
      hotkeys: ['Alt+1', 'Super+Print', 'Ctrl+Alt+W'],
      startLogin: true,
      showToolbar: false,
    });
    assert.equal(await page.$eval('#save-folder', (f) => f.placeholder), 'Choose folder...');
    await page.click('#btn-save-settings');
    await waitForCommand(page, 'save_settings');
    assert.deepEqual(await savedSettings(page), [stored]);
    assert.deepEqual(ownLines(console), []);
    await close();
  });

  it('writes on each of two saves within 2 s, and says "Saved!" until 2000 ms after a click', async () => {
    const { page, close } = await openPreferences();
    const label = () => page.$eval('#btn-save-settings', (b) => b.textContent);
    await page.click('#btn-save-settings');
    await waitForCommand(page, 'save_settings');
    assert.equal(await label(), 'Saved!');
    await page.clock.runFor(1000);
    await page.click('#start-login');
    await page.click('#btn-save-settings');
    await waitForCommand(page, 'save_settings', 2);
    const [first, second] = await savedSettings(page);
    assert.deepEqual([first.start_on_login, second.start_on_login], [false, true]);
    await page.clock.runFor(999);
    assert.equal(await label(), 'Saved!');
    await page.clock.runFor(1);
    assert.equal(await label(), 'Save');
    await page.clock.runFor(1000);
    assert.equal(await label(), 'Save');
    await close();
  });

  it('keeps its text when the save fails', async () => {
    const { page, console, close } = await openPreferences({ save_settings: { error: 'Failed to write settings: No space left on device' } });
    await page.click('#btn-save-settings');
    await waitForCommand(page, 'save_settings');
    await settle(page);
    assert.equal(await page.$eval('#btn-save-settings', (b) => b.textContent), 'Save');
    assert.deepEqual(ownLines(console), ['Failed to save preferences: Failed to write settings: No space left on device']);
    await close();
  });

  it('shows a chosen folder without saving it; a cancelled dialog changes nothing', async () => {
    const { page, close } = await openPreferences({ 'plugin:dialog|open': { ok: '/home/ada/Pictures/Shots' } });
    await page.click('#btn-choose-folder');
    await page.waitForFunction(() => document.getElementById('save-folder').value !== '');
    const [asked] = await commandsOf(page, ['plugin:dialog|open']);
    assert.deepEqual(asked.args, { options: { directory: true, multiple: false } });
    await page.evaluate(() => (window.__fakeShell.replies['plugin:dialog|open'] = { ok: null }));
    await page.click('#btn-choose-folder');
    await waitForCommand(page, 'plugin:dialog|open', 2);
    await settle(page);
    assert.equal(await page.$eval('#save-folder', (f) => f.value), '/home/ada/Pictures/Shots');
    assert.deepEqual(await savedSettings(page), []);
    await page.click('#btn-save-settings');
    await waitForCommand(page, 'save_settings');
    assert.equal((await savedSettings(page))[0].save_folder, '/home/ada/Pictures/Shots');
    await close();
  });

  it('tells unreadable settings and keeps the first values; Save then writes them with the built-in address', async () => {
    const kept = '/home/me/.config/vantreldesktop/settings.json.unreadable';
    const { page, close } = await openPreferences({
      get_settings: { error: 'Failed to parse settings: missing field `start_on_login` at line 5 column 1' },
      save_settings: { ok: kept },
    });
    assert.deepEqual(await fields(page), {
      saveFolder: '',
      autoCopy: true,
      hotkeys: ['Ctrl+Shift+S', 'Ctrl+Shift+F', 'Ctrl+Shift+W'],
      startLogin: false,
      showToolbar: true,
    });
    const shownAccount = await account(page);
    assert.equal(shownAccount.error, 'Could not load preferences.');
    assert.deepEqual([shownAccount.label, shownAccount.login, shownAccount.logout], ['Not connected', true, false]);
    await page.click('#btn-save-settings');
    await waitForCommand(page, 'save_settings');
    assert.deepEqual(await savedSettings(page), [settingsFor('https://vantrel.example')]);
    await page.waitForFunction(() => document.getElementById('btn-save-settings').textContent === 'Saved!');
    assert.equal((await account(page)).error, `The settings file that could not be read was kept as ${kept}.`);
    await close();
  });
});

describe('preferences: a stored address the token may not go to', () => {
  const host = () => new URL(pages.service.url).host;
  it('shows every other setting and the token, says what it refused, asks nothing of the service, and saves the built-in address', async () => {
    for (const address of [`http://user:pw@${host()}`, `\thttp://${host()}`, 'javascript:alert(1)']) {
      const stored = { ...settingsFor(address), auto_copy_clipboard: false, start_on_login: true, hotkeys: { region: 'Alt+1', fullscreen: 'Alt+2', active_window: 'Alt+3' } };
      const before = pages.service.requests.length;
      const { page, close } = await openPreferences({ ...connected, get_settings: { ok: stored } });
      assert.deepEqual(await fields(page), {
        saveFolder: '', autoCopy: false, hotkeys: ['Alt+1', 'Alt+2', 'Alt+3'], startLogin: true, showToolbar: true,
      }, address);
      const shownAccount = await account(page);
      assert.deepEqual([shownAccount.label, shownAccount.logout, shownAccount.profile], ['Connected to Vantrel', true, null], address);
      assert.match(shownAccount.error, /^The web service address ".*" (must not carry a user name or password|holds a character no web address may hold .*|must begin with https:\/\/)\. Save stores the built-in address https:\/\/vantrel\.example in its place\.$/, address);
      await page.click('#btn-save-settings');
      await waitForCommand(page, 'save_settings');
      assert.deepEqual(await savedSettings(page), [{ ...stored, vantrel_url: 'https://vantrel.example' }], address);
      await page.waitForFunction(() => document.getElementById('btn-save-settings').textContent === 'Saved!');
      assert.equal((await account(page)).error, null, address);
      assert.equal(pages.service.requests.length, before, `${address}: nothing reached the service`);
      await close();
    }
  });

  it('says why Connect to Vantrel cannot reach the service, and opens nothing', async () => {
    const address = `http://user:pw@${host()}`;
    const { page, close } = await openPreferences({ get_settings: { ok: settingsFor(address) } });
    await page.click('#btn-login');
    await page.waitForFunction(() => document.getElementById('auth-error').textContent.startsWith('The web service address') &&
      !document.getElementById('auth-error').textContent.includes('Save stores'));
    assert.equal((await account(page)).error, `The web service address ${JSON.stringify(address)} must not carry a user name or password`);
    assert.deepEqual(await commandsOf(page, ['plugin:shell|open', 'get_device_id']), []);
    await close();
  });
});

describe('preferences: the account', () => {
  it('shows a connected user, and Disconnect removes the token and shows the way to connect', async () => {
    const avatar = `${pages.service.url}/files/avatar.png`;
    pages.service.state.user = { name: '', email: 'ada@vantrel.example', image: avatar };
    const { page, close } = await openPreferences(connected);
    await page.waitForFunction(() => document.getElementById('user-profile').checkVisibility());
    assert.deepEqual(await account(page), {
      label: 'Connected to Vantrel', labelColour: 'rgb(34, 197, 94)', login: false, logout: true,
      tokenSection: false, profile: 'User', error: null,
    });
    assert.deepEqual(
      await page.evaluate(() => [document.getElementById('profile-email').textContent, document.getElementById('profile-avatar').src]),
      ['ada@vantrel.example', avatar],
    );
    await page.click('#btn-logout');
    await waitForCommand(page, 'clear_token');
    await page.waitForFunction(() => document.getElementById('btn-login').checkVisibility());
    assert.deepEqual(await account(page), {
      label: 'Not connected', labelColour: 'rgb(250, 250, 250)', login: true, logout: false,
      tokenSection: true, profile: null, error: null,
    });
    assert.equal(pages.service.requests.filter((r) => r.route === 'GET /api/me').length, 1, 'nothing asked of the service');
    await close();
  });

  it('shows "Connected to Vantrel" without a profile when the service rejects the token', async () => {
    pages.service.state.tokens = ['vtl_other'];
    const { page, close } = await openPreferences(connected);
    const me = await pages.service.waitForRequest((r) => r.route === 'GET /api/me');
    while (me.answeredAt === null) await new Promise((resolve) => setTimeout(resolve, 20));
    await page.waitForFunction(() => document.getElementById('btn-logout').checkVisibility());
    await settle(page);
    const shownAccount = await account(page);
    assert.deepEqual([shownAccount.label, shownAccount.profile, shownAccount.tokenSection], ['Connected to Vantrel', null, false]);
    await close();
  });

  it('connects through the browser at the loaded address, and tells a code reply without a code', async () => {
    pages.service.scriptOnce('POST /api/auth/device', { body: { code: '' } });
    const { page, close } = await openPreferences();
    await page.click('#btn-login');
    await page.waitForFunction(() => document.getElementById('auth-error').checkVisibility());
    assert.equal((await account(page)).error, 'Vantrel did not return a pairing code.');

    await page.click('#btn-login');
    assert.equal(await page.$eval('#auth-error', (e) => e.checkVisibility()), false, 'emptied as an attempt starts');
    await waitForCommand(page, 'plugin:shell|open');
    const [opened] = await commandsOf(page, ['plugin:shell|open']);
    const code = new URL(opened.args.path).searchParams.get('code');
    assert.equal(opened.args.path, `${pages.service.url}/desktop-auth?code=${code}`);
    assert.deepEqual(await page.$eval('#btn-login', (b) => [b.textContent, b.disabled]), [`Waiting (${code})...`, true]);
    pages.service.approve(code, 'vtl_approved');
    await page.evaluate(() => (window.__fakeShell.replies.get_token = { ok: 'vtl_approved' }));
    await page.clock.runFor(2000);
    await page.waitForFunction(() => document.getElementById('user-profile').checkVisibility());
    const [stored] = await commandsOf(page, ['store_token']);
    assert.deepEqual(stored.args, { token: 'vtl_approved' });
    const shownAccount = await account(page);
    assert.deepEqual([shownAccount.label, shownAccount.profile, shownAccount.error], ['Connected to Vantrel', 'Ada Lovelace', null]);
    await close();
  });

  it('takes a pasted token and keeps its outcome in view after the token section hides', async () => {
    const status = (page) =>
      page.$eval('#token-status', (s) => [s.checkVisibility() ? s.textContent : null, getComputedStyle(s).color]);
    // The credential store gives the token once it has been stored.
    const { page, close } = await openPreferences({ get_token: { ok: 'vtl_good' } });
    assert.equal(await page.$eval('#token-input', (f) => f.placeholder), 'vtl_...');
    await page.fill('#token-input', 'xyz');
    await page.click('#btn-save-token');
    assert.deepEqual(await status(page), ['Invalid token. It should start with vtl_', 'rgb(239, 68, 68)']);
    assert.equal(await page.evaluate(() => window.__fakeShell.count('store_token')), 0);

    await page.fill('#token-input', ' vtl_good ');
    await page.click('#btn-save-token');
    await page.waitForFunction(() => document.getElementById('user-profile').checkVisibility());
    assert.deepEqual(await status(page), ['Connected!', 'rgb(34, 197, 94)']);
    assert.equal(await shown(page, 'token-input-section'), false);
    assert.deepEqual((await commandsOf(page, ['store_token']))[0].args, { token: 'vtl_good' });
    assert.equal(await page.$eval('#token-input', (f) => f.value), '');
    await close();
  });

  it('says a pasted token could not be verified, and that it could not be saved', async () => {
    pages.service.state.tokens = ['vtl_other'];
    const { page, close } = await openPreferences({ get_token: { ok: 'vtl_unknown' } });
    const status = () => page.$eval('#token-status', (s) => [s.textContent, getComputedStyle(s).color]);
    await page.fill('#token-input', 'vtl_unknown');
    await page.click('#btn-save-token');
    await page.waitForFunction(() => document.getElementById('btn-logout').checkVisibility());
    assert.deepEqual(await status(), ['Token saved but could not verify. Check that the token is valid.', 'rgb(245, 158, 11)']);
    assert.equal(await shown(page, 'user-profile'), false);
    await close();

    const failing = await openPreferences({ store_token: { error: 'The keyring is locked' } });
    await failing.page.fill('#token-input', 'vtl_x');
    await failing.page.click('#btn-save-token');
    await failing.page.waitForFunction(() => document.getElementById('token-status').checkVisibility());
    assert.deepEqual(
      await failing.page.$eval('#token-status', (s) => [s.textContent, getComputedStyle(s).color]),
      ['Failed to save token', 'rgb(239, 68, 68)'],
    );
    assert.equal(await shown(failing.page, 'btn-login'), true);
    await failing.close();
  });

  it('opens the dashboard, or brings an open one forward', async () => {
    const { page, close } = await openPreferences();
    await page.click('#btn-open-dashboard');
    await waitForCommand(page, 'plugin:webview|create_webview_window');
    const [made] = await commandsOf(page, ['plugin:webview|create_webview_window']);
    assert.deepEqual(made.args.options, {
      url: 'dashboard.html', title: 'Vantrel — Dashboard', width: 900, height: 650, center: true, label: 'dashboard',
    });
    await page.click('#btn-open-dashboard');
    await waitForCommand(page, 'plugin:window|set_focus');
    assert.equal(await page.evaluate(() => window.__fakeShell.count('plugin:webview|create_webview_window')), 1);
    await close();
  });
});
