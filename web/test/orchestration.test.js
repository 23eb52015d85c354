import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { createCaptureFlows, doneButtonState } from '../src/pages/toolbar/orchestration.js';

const PNG_A = [137, 80, 78, 71, 1];
const PNG_B = [137, 80, 78, 71, 2];
const MONITOR = { name: 'M', position: { x: 0, y: 0 }, size: { width: 2880, height: 1620 }, scaleFactor: 1.5 };

// Everything the flows reach, as a log of steps. `fail` names the steps that
// reject (or, for windows, throw) with the given text; `holdWaits` keeps every
// wait open until release() so a test can act in the middle of a flow;
// `waitForEditors` lets a flow wait for its editor's announcement with no time limit;
// `holdShows` leaves the toolbar's shows unanswered until release(), as a slow
// shell does; `impatient` makes a record not yet answered too slow at once.
function fakeIo({ fail = {}, toolbarMode = true, overlayOpen = false, holdWaits = false, waitForEditors = false,
  holdShows = false, impatient = false } = {}) {
  const steps = [];
  const logs = [];
  const windows = new Map();
  const heldWaits = [];
  let captures = 0;
  const step = (name, result) => async (...args) => {
    steps.push(name);
    if (fail[name]) throw fail[name];
    return typeof result === 'function' ? result(...args) : result;
  };
  const io = {
    hideToolbar: step('hide'),
    showToolbar: () => {
      steps.push('show');
      return holdShows ? new Promise((resolve) => heldWaits.push(resolve)) : Promise.resolve();
    },
    isToolbarMode: () => toolbarMode,
    showToolbarMode: step('toolbar mode', () => {
      toolbarMode = true;
    }),
    wait: (ms) => {
      steps.push(`wait ${ms}`);
      return holdWaits ? new Promise((resolve) => heldWaits.push(resolve)) : Promise.resolve();
    },
    editorTimeLimit: () => (waitForEditors ? new Promise(() => {}) : Promise.resolve()),
    recordPatience: () => (impatient ? Promise.resolve() : new Promise(() => {})),
    primaryMonitor: step('primaryMonitor', MONITOR),
    findWindow: step('findWindow', (label) =>
      overlayOpen && label === 'overlay' ? { close: step('close overlay') } : null,
    ),
    openWindow: ({ label, options }, notices) => {
      steps.push(`open ${label}`);
      if (fail[`open ${label}`]) throw fail[`open ${label}`];
      windows.set(label, { options, notices });
    },
    captureFullscreen: step('captureFullscreen', () => (captures++ % 2 ? PNG_B : PNG_A)),
    captureActiveWindow: step('captureActiveWindow', PNG_A),
    setPendingCapture: step('setPendingCapture'),
    setMultiPending: step('setMultiPending'),
    decodePngSize: step('decodePngSize', { width: 1920, height: 1080 }),
    createCaptureFromBytes: step('createCaptureFromBytes', { id: 'cap 1' }),
    emit: step('emit', null),
    onModeChange: (state) => steps.push(`mode ${state.mode} ${state.count}`),
    console: {
      error: (text, detail) => logs.push(['error', text, detail]),
      warn: (text, detail) => logs.push(['warn', text, detail]),
    },
  };
  const calls = {};
  for (const name of ['setPendingCapture', 'setMultiPending', 'createCaptureFromBytes', 'emit']) {
    const original = io[name];
    calls[name] = [];
    io[name] = (...args) => {
      calls[name].push(structuredClone(args));
      return original(...args);
    };
  }
  return {
    io,
    steps,
    logs,
    windows,
    calls,
    release: () => heldWaits.splice(0).forEach((resolve) => resolve()),
    notify: (label, notice, payload = { label }) => windows.get(label).notices[notice]?.(payload),
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const EDITOR_STEPS = ['setPendingCapture', 'decodePngSize', 'createCaptureFromBytes', 'open editor-1'];

describe('capture flows started by a trigger', () => {
  it('hides, waits, captures and shows in the order of each payload', async () => {
    const cases = [
      ['fullscreen', ['hide', 'wait 200', 'captureFullscreen', ...EDITOR_STEPS, 'show']],
      ['window', ['hide', 'wait 200', 'captureActiveWindow', ...EDITOR_STEPS, 'show']],
      ['delay_3', ['hide', 'wait 3000', 'captureFullscreen', ...EDITOR_STEPS, 'show']],
      ['delay_5', ['hide', 'wait 5000', 'captureFullscreen', ...EDITOR_STEPS, 'show']],
      ['delay_10', ['hide', 'wait 10000', 'captureFullscreen', ...EDITOR_STEPS, 'show']],
      ['region', ['findWindow', 'hide', 'primaryMonitor', 'open overlay']],
      ['freeform', ['findWindow', 'hide', 'primaryMonitor', 'open overlay']],
      ['delay_7', []],
      ['lasso', []],
    ];
    for (const [payload, expected] of cases) {
      const fake = fakeIo();
      const flows = createCaptureFlows(fake.io);
      const flow = flows.onCaptureTrigger(payload);
      await settle();
      assert.deepEqual(fake.steps, expected, payload);
      if (payload === 'region' || payload === 'freeform') {
        fake.notify('overlay', 'destroyed');
        await flow;
        assert.equal(fake.steps.at(-1), 'show', `${payload}: shown when the overlay is gone`);
      }
      await flow;
      assert.deepEqual(fake.logs, [], payload);
    }
  });

  it('opens the overlay over the primary monitor, closing an old one first', async () => {
    const fake = fakeIo({ overlayOpen: true });
    const flows = createCaptureFlows(fake.io);
    flows.onCaptureTrigger('freeform');
    await settle();
    assert.deepEqual(fake.steps.slice(0, 3), ['findWindow', 'close overlay', 'hide']);
    assert.deepEqual(fake.windows.get('overlay').options, {
      url: 'overlay.html?mode=freeform',
      x: 0,
      y: 0,
      width: 1920,
      height: 1080,
      transparent: true,
      decorations: false,
      alwaysOnTop: true,
      skipTaskbar: true,
      resizable: false,
      focus: true,
    });
  });

  it('covers 1920 x 1080 at scale 1 when the shell reports no monitor', async () => {
    const fake = fakeIo();
    fake.io.primaryMonitor = async () => null;
    const flows = createCaptureFlows(fake.io);
    flows.startRegionCapture();
    await settle();
    const { options } = fake.windows.get('overlay');
    assert.deepEqual([options.url, options.x, options.y, options.width, options.height], ['overlay.html?mode=region', 0, 0, 1920, 1080]);
  });

  // Monitors in physical pixels; the overlay's place and size in logical ones.
  it('lays the overlay exactly over the primary monitor wherever it lies, at any scale', async () => {
    const layouts = [
      ['alone at scale 1', [0, 0, 1920, 1080, 1], [0, 0, 1920, 1080]],
      ['right of another at scale 1', [1920, 0, 1920, 1080, 1], [1920, 0, 1920, 1080]],
      ['right of another at scale 2', [3840, 0, 3840, 2160, 2], [1920, 0, 1920, 1080]],
      ['left of another at scale 2', [0, 0, 3840, 2160, 2], [0, 0, 1920, 1080]],
      ['below a smaller one at scale 2', [0, 1440, 3840, 2160, 2], [0, 720, 1920, 1080]],
      ['above another at scale 2', [0, 0, 2560, 1440, 2], [0, 0, 1280, 720]],
      ['at an odd pixel at scale 2', [1921, 1081, 1920, 1080, 2], [961, 541, 960, 540]],
    ];
    for (const [name, [x, y, width, height, scaleFactor], expected] of layouts) {
      const fake = fakeIo();
      fake.io.primaryMonitor = async () => ({ name: 'M', position: { x, y }, size: { width, height }, scaleFactor });
      createCaptureFlows(fake.io).startRegionCapture();
      await settle();
      const { options } = fake.windows.get('overlay');
      assert.deepEqual([options.x, options.y, options.width, options.height], expected, name);
    }
  });

  it('leaves the home panel before it captures, and for an unknown payload too', async () => {
    for (const payload of ['fullscreen', 'something-else']) {
      const fake = fakeIo({ toolbarMode: false });
      await createCaptureFlows(fake.io).onCaptureTrigger(payload);
      assert.equal(fake.steps[0], 'toolbar mode', payload);
      assert.equal(fake.steps.length, payload === 'fullscreen' ? 9 : 1, payload);
    }
  });

  it('ignores a trigger while another flow runs, with a console line', async () => {
    const fake = fakeIo({ holdWaits: true });
    const flows = createCaptureFlows(fake.io);
    const first = flows.onCaptureTrigger('delay_5');
    await settle();
    await flows.onCaptureTrigger('fullscreen');
    await flows.runWindowCapture();
    await flows.startRegionCapture();
    assert.deepEqual(fake.steps, ['hide', 'wait 5000']);
    assert.deepEqual(fake.logs.map(([level, text, detail]) => [level, text, detail]), [
      ['warn', 'Capture already in progress (delay_5), ignored:', 'fullscreen'],
      ['warn', 'Capture already in progress (delay_5), ignored:', 'window'],
      ['warn', 'Capture already in progress (delay_5), ignored:', 'region'],
    ]);
    fake.release();
    await first;
    assert.equal(fake.steps.at(-1), 'show');
    const second = flows.onCaptureTrigger('fullscreen');
    await settle();
    fake.release();
    await second;
    assert.equal(fake.steps.filter((s) => s === 'captureFullscreen').length, 2);
  });

  it('ignores a trigger between the overlay closing and its capture being recorded', async () => {
    const fake = fakeIo();
    let record;
    const recorded = new Promise((resolve) => (record = resolve));
    fake.io.createCaptureFromBytes = () => recorded;
    const flows = createCaptureFlows(fake.io);
    const region = flows.onCaptureTrigger('region');
    await settle();
    const handoff = flows.onCaptureComplete({ bytes: PNG_B });
    fake.notify('overlay', 'destroyed');
    await settle();
    assert.ok(fake.steps.includes('show'), 'the overlay is gone and the toolbar back');
    flows.onCaptureTrigger('fullscreen');
    await settle();
    assert.ok(!fake.steps.includes('captureFullscreen'));
    assert.deepEqual(fake.logs.at(-1), ['warn', 'Capture already in progress (region), ignored:', 'fullscreen']);
    record({ id: 'cap 2' });
    await handoff;
    await region;
    assert.equal(fake.windows.get('editor-1').options.url, 'index.html?captureId=cap%202');
  });

  it('leaves the home panel as it is for a trigger ignored during a flow', async () => {
    const fake = fakeIo({ toolbarMode: false, holdWaits: true });
    const flows = createCaptureFlows(fake.io);
    const running = flows.runFullscreenCapture();
    await settle();
    await flows.onCaptureTrigger('window');
    assert.deepEqual(fake.steps, ['hide', 'wait 200'], 'no switch to the bar, no second capture');
    assert.equal(fake.io.isToolbarMode(), false);
    fake.release();
    await running;
  });

  it('takes no new capture until the last editor has been told of its capture or could not be made', async () => {
    for (const outcome of ['created', 'error']) {
      const fake = fakeIo({ waitForEditors: true });
      const flows = createCaptureFlows(fake.io);
      let ended = false;
      const first = flows.runFullscreenCapture().then(() => (ended = true));
      await settle();
      assert.equal(fake.steps.at(-1), 'show', outcome);
      await flows.onCaptureTrigger('fullscreen');
      assert.equal(fake.steps.filter((s) => s === 'captureFullscreen').length, 1, outcome);
      fake.notify('editor-1', outcome, { label: 'editor-1', error: 'no window' });
      await settle();
      await first;
      assert.ok(ended, outcome);
      assert.deepEqual(fake.steps.slice(-2), outcome === 'created' ? ['wait 300', 'emit'] : ['open editor-1', 'show'], outcome);
      flows.onCaptureTrigger('fullscreen');
      await settle();
      assert.equal(fake.steps.filter((s) => s === 'captureFullscreen').length, 2, outcome);
    }
  });

  it('keeps a region flow running until the overlay is gone and its bytes are handed on', async () => {
    const fake = fakeIo();
    const flows = createCaptureFlows(fake.io);
    const region = flows.onCaptureTrigger('region');
    await settle();
    await flows.onCaptureTrigger('fullscreen');
    assert.equal(fake.logs.length, 1);
    const handoff = flows.onCaptureComplete({ bytes: PNG_B });
    fake.notify('overlay', 'destroyed');
    await region;
    await handoff;
    // The toolbar comes back as soon as the overlay is gone; the flow ends
    // once the editor has been asked for.
    assert.deepEqual(fake.steps.slice(4), ['setPendingCapture', 'show', ...EDITOR_STEPS.slice(1)]);
    assert.deepEqual(fake.calls.setPendingCapture, [[PNG_B]]);
    await flows.onCaptureTrigger('fullscreen');
    assert.ok(fake.steps.includes('captureFullscreen'));
  });
});

describe('the end of a flow', () => {
  it('takes a press made on seeing the toolbar back after an Escape, before its show is answered', async () => {
    const fake = fakeIo({ holdShows: true });
    const flows = createCaptureFlows(fake.io);
    const region = flows.onCaptureTrigger('region');
    await settle();
    fake.notify('overlay', 'destroyed');
    await settle();
    assert.equal(fake.steps.at(-1), 'show');
    const press = flows.onCaptureTrigger('fullscreen');
    await settle();
    assert.deepEqual(fake.logs, [], 'the press was ignored');
    assert.ok(fake.steps.includes('captureFullscreen'));
    fake.release();
    await Promise.all([region, press]);
  });
});

describe('editor windows', () => {
  it('records the capture, opens its editor and announces it 300 ms after it exists', async () => {
    const fake = fakeIo();
    const flows = createCaptureFlows(fake.io);
    await flows.runFullscreenCapture();
    assert.deepEqual(fake.calls.createCaptureFromBytes, [[PNG_A, 1920, 1080, null]]);
    assert.deepEqual(fake.windows.get('editor-1').options, {
      url: 'index.html?captureId=cap%201',
      title: 'Vantrel — Annotate',
      width: 900,
      height: 700,
      center: true,
    });
    assert.deepEqual(fake.calls.emit, []);
    fake.notify('editor-1', 'created');
    await settle();
    assert.deepEqual(fake.steps.slice(-3), ['show', 'wait 300', 'emit']);
    assert.deepEqual(fake.calls.emit, [['capture-ready', { captureId: 'cap 1' }]]);
  });

  it('numbers its editors after those open as the page starts', async () => {
    const fake = fakeIo();
    const flows = createCaptureFlows(fake.io, { openLabels: ['toolbar', 'editor-2', 'multi-editor-7', 'editor-1700000000000x', 'dashboard'] });
    await flows.runFullscreenCapture();
    flows.openEditorWindow('from-library');
    assert.deepEqual([...fake.windows.keys()], ['editor-8', 'editor-9']);
  });

  it('shares one counter between single and multi editors', async () => {
    const fake = fakeIo();
    const flows = createCaptureFlows(fake.io);
    await flows.runFullscreenCapture();
    flows.setCaptureMode('multi');
    await flows.runFullscreenCapture();
    await flows.openMultiEditor();
    await flows.runWindowCapture();
    flows.openEditorWindow('from-library');
    assert.deepEqual([...fake.windows.keys()], ['editor-1', 'multi-editor-2', 'editor-3', 'editor-4']);
    assert.equal(fake.windows.get('editor-4').options.url, 'index.html?captureId=from-library');
  });

  it('collects captures in multi mode and opens them together', async () => {
    const fake = fakeIo();
    const flows = createCaptureFlows(fake.io);
    flows.setCaptureMode('multi');
    for (let i = 0; i < 3; i += 1) await flows.runFullscreenCapture();
    assert.deepEqual(fake.calls.setPendingCapture, []);
    assert.deepEqual(fake.calls.createCaptureFromBytes, []);
    assert.equal(fake.windows.size, 0);
    assert.deepEqual(doneButtonState(flows.mode, flows.collectedCount), { visible: true, count: 3 });
    await flows.openMultiEditor();
    assert.deepEqual(fake.calls.setMultiPending, [[[PNG_A, PNG_B, PNG_A]]]);
    assert.deepEqual(fake.windows.get('multi-editor-1').options, {
      url: 'index.html?mode=multi',
      title: 'Vantrel — 3 Images',
      width: 1100,
      height: 800,
      center: true,
    });
    assert.equal(fake.steps.at(-1), 'mode single 0');
    fake.notify('multi-editor-1', 'created');
    await settle();
    assert.deepEqual(fake.calls.emit, [['capture-ready', { multi: true }]]);
    await flows.openMultiEditor();
    assert.equal(fake.calls.setMultiPending.length, 1, 'an empty list opens nothing');
  });

  it('keeps the collected captures across a switch to single mode', async () => {
    const fake = fakeIo();
    const flows = createCaptureFlows(fake.io);
    flows.setCaptureMode('multi');
    await flows.runFullscreenCapture();
    await flows.runFullscreenCapture();
    flows.setCaptureMode('single');
    assert.deepEqual(doneButtonState(flows.mode, flows.collectedCount), { visible: false, count: 2 });
    flows.setCaptureMode('multi');
    assert.deepEqual(doneButtonState(flows.mode, flows.collectedCount), { visible: true, count: 2 });
  });
});

describe('failures', () => {
  // what fails, how the flow starts, console text, what the log of steps ends with
  const cases = [
    ['captureFullscreen', 'fullscreen', 'Fullscreen capture failed:', ['captureFullscreen', 'show']],
    ['captureActiveWindow', 'window', 'Window capture failed:', ['captureActiveWindow', 'show']],
    ['captureFullscreen', 'delay_3', 'Delayed capture failed:', ['captureFullscreen', 'show']],
    ['setPendingCapture', 'fullscreen', 'Fullscreen capture failed:', ['setPendingCapture', 'show']],
    ['createCaptureFromBytes', 'fullscreen', 'Failed to persist capture:', ['createCaptureFromBytes', 'open editor-1', 'show']],
    ['decodePngSize', 'window', 'Failed to persist capture:', ['decodePngSize', 'open editor-1', 'show']],
    ['open editor-1', 'fullscreen', 'Failed to open editor:', ['open editor-1', 'show']],
    ['open overlay', 'region', 'Failed to open overlay:', ['open overlay', 'show']],
    ['primaryMonitor', 'freeform', 'Failed to open overlay:', ['primaryMonitor', 'show']],
  ];
  it('writes each failure to the console and brings the toolbar back', async () => {
    for (const [failing, payload, text, ending] of cases) {
      const fake = fakeIo({ fail: { [failing]: `${failing} broke` } });
      await createCaptureFlows(fake.io).onCaptureTrigger(payload);
      const name = `${failing} in ${payload}`;
      assert.deepEqual(fake.logs, [['error', text, `${failing} broke`]], name);
      assert.deepEqual(fake.steps.slice(-ending.length), ending, name);
    }
  });

  it('opens the editor without an id when recording fails', async () => {
    const fake = fakeIo({ fail: { createCaptureFromBytes: 'Failed to open database: locked' } });
    await createCaptureFlows(fake.io).runFullscreenCapture();
    assert.equal(fake.windows.get('editor-1').options.url, `index.html?recordError=${encodeURIComponent('Failed to open database: locked')}`);
    fake.notify('editor-1', 'created');
    await settle();
    assert.deepEqual(fake.calls.emit, [['capture-ready', { captureId: null }]]);
  });

  it('opens the editor at once on a record slow to come, and sends the editor its record or why there is none', async () => {
    // the record's outcome, what the editor is sent
    const cases = [
      [{ id: 'cap 1', filepath: '/c/vantrel-cap 1.png' }, (record) => ({ record, recordError: null })],
      ['The library is busy: locked', () => ({ record: null, recordError: 'The library is busy: locked' })],
    ];
    for (const [outcome, sent] of cases) {
      const fake = fakeIo({ impatient: true });
      let answer;
      fake.io.createCaptureFromBytes = () =>
        new Promise((resolve, reject) => (answer = () => (typeof outcome === 'string' ? reject(outcome) : resolve(outcome))));
      const flow = createCaptureFlows(fake.io).runFullscreenCapture();
      await settle();
      assert.equal(fake.windows.get('editor-1').options.url, 'index.html?recording=editor-1', String(outcome));
      fake.notify('editor-1', 'created');
      await flow;
      assert.ok(fake.steps.includes('show'), 'the flow is over before the record came');
      assert.deepEqual(fake.calls.emit, [['capture-ready', { captureId: null }]]);
      answer();
      await settle();
      await settle();
      assert.deepEqual(fake.calls.emit.at(-1), ['capture-recorded', { recording: 'editor-1', ...sent(outcome) }]);
      assert.equal(fake.windows.size, 1, 'one editor');
    }
  });

  it('reports an overlay the shell could not make and shows the toolbar', async () => {
    const fake = fakeIo();
    const flows = createCaptureFlows(fake.io);
    const region = flows.startRegionCapture();
    await settle();
    fake.notify('overlay', 'error', { label: 'overlay', error: 'no display' });
    await region;
    assert.deepEqual(fake.logs, [['error', 'Overlay error:', 'no display']]);
    assert.equal(fake.steps.at(-1), 'show');
  });

  it('reports an editor window the shell could not make', async () => {
    const fake = fakeIo();
    await createCaptureFlows(fake.io).runFullscreenCapture();
    fake.notify('editor-1', 'error', { label: 'editor-1', error: 'no display' });
    assert.deepEqual(fake.logs, [['error', 'Failed to open editor:', 'no display']]);
  });

  it('reports a failed hand-off of the overlay bytes instead of dropping them silently', async () => {
    const fake = fakeIo({ fail: { setPendingCapture: 'Failed to park capture: poisoned' } });
    await createCaptureFlows(fake.io).onCaptureComplete({ bytes: PNG_A });
    assert.deepEqual(fake.logs, [['error', 'Failed to hand on capture:', 'Failed to park capture: poisoned']]);
    assert.equal(fake.windows.size, 0);
  });

  it('keeps the multi list and the mode when the multi editor cannot be opened', async () => {
    for (const failing of ['setMultiPending', 'open multi-editor-1']) {
      const fake = fakeIo({ fail: { [failing]: 'broke' } });
      const flows = createCaptureFlows(fake.io);
      flows.setCaptureMode('multi');
      await flows.runFullscreenCapture();
      await flows.openMultiEditor();
      assert.deepEqual(fake.logs, [['error', 'Failed to open multi editor:', 'broke']], failing);
      assert.deepEqual([flows.mode, flows.collectedCount], ['multi', 1], failing);
    }
  });
});
