// The desktops and monitor layouts the capture stories run on, each row in a session
// of its own (tools/with-display), so rows share nothing and run side by side:
//   node tests/e2e/capture-rows.mjs ROW   runs capture.test.mjs's row stories on ROW
// A row names the session's desktop, its layout of monitors and its scale; inside the
// session the stories find their row in VANTREL_CAPTURE_ROW.
import { execFileSync, spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

// The screen of a session and the monitors it is split into (xrandr --setmonitor), in
// physical pixels; without monitors it is one. The other monitor is not the size of
// the primary, so a window placed on one or sized for the other shows.
export const layouts = {
  one: { screen: '1920x1080', monitors: [] },
  'primary-right': {
    screen: '3200x1080',
    monitors: [
      { name: 'Left', x: 0, y: 0, width: 1280, height: 1024 },
      { name: 'Right', x: 1280, y: 0, width: 1920, height: 1080, primary: true },
    ],
  },
  'primary-below': {
    screen: '1920x1800',
    monitors: [
      { name: 'Top', x: 0, y: 0, width: 1280, height: 720 },
      { name: 'Bottom', x: 0, y: 720, width: 1920, height: 1080, primary: true },
    ],
  },
  // Two 4K monitors, for the overlay benchmark.
  'two-4k-primary-right': {
    screen: '7680x2160',
    monitors: [
      { name: 'Left', x: 0, y: 0, width: 3840, height: 2160 },
      { name: 'Right', x: 3840, y: 0, width: 3840, height: 2160, primary: true },
    ],
  },
};

// openbox at scale 1 on one monitor is the first row of both tables.
export const captureRows = {
  openbox: { desktop: 'openbox' },
  'openbox-xcompmgr': { desktop: 'openbox-xcompmgr' },
  'openbox-picom': { desktop: 'openbox-picom' },
  xfwm4: { desktop: 'xfwm4' },
  'xfwm4-scale-2': { desktop: 'xfwm4', scale: 2 },
  i3: { desktop: 'i3' },
  'one-monitor-scale-2': { desktop: 'openbox', scale: 2 },
  'primary-right': { desktop: 'openbox', layout: 'primary-right' },
  'primary-right-scale-2': { desktop: 'openbox', layout: 'primary-right', scale: 2 },
  'primary-below': { desktop: 'openbox', layout: 'primary-below' },
  'primary-below-scale-2': { desktop: 'openbox', layout: 'primary-below', scale: 2 },
};

// Splits the session's screen into the layout's monitors. The first takes the
// screen's output; a star marks the primary.
export function splitScreen({ monitors }) {
  for (const [index, { name, x, y, width, height, primary }] of monitors.entries()) {
    // About 96 pixels to the inch.
    const millimetres = (pixels) => Math.round((pixels * 25.4) / 96);
    execFileSync('xrandr', ['--setmonitor', `${primary ? '*' : ''}${name}`,
      `${width}/${millimetres(width)}x${height}/${millimetres(height)}+${x}+${y}`,
      index === 0 ? 'screen' : 'none']);
  }
}

// The row story names begin with this, so a row's run picks them out.
export const rowStoryPrefix = 'on the row';

export function currentRow(name = process.env.VANTREL_CAPTURE_ROW) {
  if (!name) return null;
  const row = { layout: 'one', scale: 1, ...captureRows[name] };
  return { name, ...row, ...layouts[row.layout] };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const name = process.argv[2];
  const row = captureRows[name] && currentRow(name);
  if (!row) {
    console.error(`no capture row called ${name}: ${Object.keys(captureRows).join(', ')}`);
    process.exit(2);
  }
  const withDisplay = fileURLToPath(new URL('../../tools/with-display', import.meta.url));
  const stories = fileURLToPath(new URL('./capture.test.mjs', import.meta.url));
  const run = spawnSync(withDisplay, ['--screen', row.screen, '--desktop', row.desktop,
    'node', '--test', `--test-name-pattern=^${rowStoryPrefix}`, stories], {
    stdio: 'inherit',
    env: { ...process.env, VANTREL_CAPTURE_ROW: name },
  });
  process.exit(run.status ?? 1);
}
