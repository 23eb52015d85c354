// The desktops the capture stories run on, each row in a session of its own
// (tools/with-display), so rows share nothing and run side by side:
//   node tests/e2e/capture-rows.mjs ROW   runs capture.test.mjs's row stories on ROW
// A row names the session's desktop and its screen; inside the session the stories
// find their row in VANTREL_CAPTURE_ROW.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

export const captureRows = {
  openbox: { desktop: 'openbox' },
  'openbox-xcompmgr': { desktop: 'openbox-xcompmgr' },
  'openbox-picom': { desktop: 'openbox-picom' },
  xfwm4: { desktop: 'xfwm4' },
  i3: { desktop: 'i3' },
};

// The row story names begin with this, so a row's run picks them out.
export const rowStoryPrefix = 'on the row';

export function currentRow() {
  const name = process.env.VANTREL_CAPTURE_ROW;
  return name ? { name, screen: '1920x1080', ...captureRows[name] } : null;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const name = process.argv[2];
  const row = captureRows[name];
  if (!row) {
    console.error(`no capture row called ${name}: ${Object.keys(captureRows).join(', ')}`);
    process.exit(2);
  }
  const withDisplay = fileURLToPath(new URL('../../tools/with-display', import.meta.url));
  const stories = fileURLToPath(new URL('./capture.test.mjs', import.meta.url));
  const run = spawnSync(withDisplay, ['--screen', row.screen ?? '1920x1080', '--desktop', row.desktop,
    'node', '--test', `--test-name-pattern=^${rowStoryPrefix}`, stories], {
    stdio: 'inherit',
    env: { ...process.env, VANTREL_CAPTURE_ROW: name },
  });
  process.exit(run.status ?? 1);
}
