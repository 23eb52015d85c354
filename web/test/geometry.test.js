import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  barWindowSize,
  draggedWindowPosition,
  isDragMovement,
  logicalPosition,
  snapTarget,
  delayMenuOpensAbove,
  windowSizeWithMenu,
} from '../src/pages/toolbar/geometry.js';
import {
  instructionText,
  isLargeEnough,
  overlayMode,
  physicalRect,
  selectionRect,
  sizeLabel,
} from '../src/pages/overlay/selection.js';

const monitor = (width, height, scaleFactor = 1, x = 0, y = 0) => ({
  name: 'M',
  position: { x, y },
  size: { width, height },
  scaleFactor,
});

describe('snapping the toolbar after a drop', () => {
  // monitor, window top-left and size (physical), expected move (logical) or null
  const cases = [
    ['100 px from the top-left corner snaps there', monitor(1920, 1080), [72, 92], [282, 40], { x: 12, y: 12 }],
    ['exactly on the corner still moves there', monitor(1920, 1080), [12, 12], [282, 40], { x: 12, y: 12 }],
    ['exactly 120 px from the top-left corner still snaps', monitor(1920, 1080), [132, 12], [282, 40], { x: 12, y: 12 }],
    ['exactly 120 px on a slant (72, 96) still snaps', monitor(1920, 1080), [84, 108], [282, 40], { x: 12, y: 12 }],
    ['121 px away is only kept inside, here unchanged', monitor(1920, 1080), [133, 12], [282, 40], null],
    ['100 px from the bottom-right corner', monitor(1920, 1080), [1626 - 60, 1028 - 80], [282, 40], { x: 1626, y: 1028 }],
    ['half off the right edge, far from corners, pulled 12 px inside', monitor(1920, 1080), [1779, 500], [282, 40], { x: 1626, y: 500 }],
    ['above the top edge, far from corners', monitor(1920, 1080), [800, -30], [282, 40], { x: 800, y: 12 }],
    ['tie between top-left and top-right: top-left wins', monitor(300, 1080), [100, 12], [100, 40], { x: 12, y: 12 }],
    ['tie between top-right and bottom-right: top-right wins', monitor(400, 200), [288, 80], [100, 40], { x: 288, y: 12 }],
    ['scale 1.5: 100 logical px from the corner snaps', monitor(2880, 1620, 1.5), [108, 138], [423, 60], { x: 12, y: 12 }],
    ['scale 1.5: clamped in logical pixels', monitor(2880, 1620, 1.5), [2700, 750], [423, 60], { x: 1626, y: 500 }],
    ['the mini icon snaps to the nearest corner', monitor(1920, 1080), [1800, 1000], [44, 44], { x: 1864, y: 1024 }],
    ['a monitor away from the origin', monitor(1920, 1080, 1, 1920, 0), [1940, 30], [282, 40], { x: 1932, y: 12 }],
    ['no primary monitor: nothing moves', null, [5000, 5000], [282, 40], null],
  ];
  it('snaps within 120 px of a corner and clamps otherwise', () => {
    for (const [name, screen, [x, y], [width, height], expected] of cases) {
      assert.deepEqual(snapTarget(screen, { x, y }, { width, height }), expected, name);
    }
  });
});

describe('toolbar sizes and drags', () => {
  it('fits the window to the bar, never under 200 x 40', () => {
    const cases = [
      [[150.2, 30], { width: 200, height: 40 }],
      [[282.3, 40.01], { width: 283, height: 41 }],
      [[200, 40], { width: 200, height: 40 }],
    ];
    for (const [[width, height], expected] of cases) {
      assert.deepEqual(barWindowSize(width, height), expected, `${width} x ${height}`);
    }
  });

  it('starts a drag at 4 px of movement, not at 3', () => {
    const cases = [
      [3, 0, false],
      [0, -3, false],
      [2, 3, false],
      [4, 0, true],
      [0, -4, true],
      [2.9, 2.9, true],
    ];
    for (const [dx, dy, expected] of cases) {
      assert.equal(isDragMovement(dx, dy), expected, `${dx}, ${dy}`);
    }
  });

  it('reads the window position at the press in logical pixels', () => {
    assert.deepEqual(logicalPosition({ x: 300, y: 150 }, monitor(2880, 1620, 1.5)), { x: 200, y: 100 });
    assert.deepEqual(logicalPosition({ x: 300, y: 150 }, null), { x: 300, y: 150 });
  });

  it('keeps the point the window was taken by under the pointer, at any scale', () => {
    assert.deepEqual(draggedWindowPosition({ x: 700, y: 500 }, 1, { x: 12, y: 20 }), { x: 688, y: 480 });
    assert.deepEqual(draggedWindowPosition({ x: 1400, y: 1000 }, 2, { x: 12, y: 20 }), { x: 688, y: 480 });
  });

  it('grows the window to hold the delay menu and never shrinks it below the bar', () => {
    assert.deepEqual(
      windowSizeWithMenu({ width: 283, height: 40 }, { right: 254.5, bottom: 80.2 }),
      { width: 283, height: 81 },
    );
    assert.deepEqual(
      windowSizeWithMenu({ width: 200, height: 40 }, { right: 230.1, bottom: 39 }),
      { width: 231, height: 40 },
    );
  });
});

describe('where the delay menu opens', () => {
  it('opens above the bar only when the grown window would pass the monitor bottom', () => {
    // monitor, window top (logical), grown height, expected
    const cases = [
      [monitor(1920, 1080), 500, 81, false],
      [monitor(1920, 1080), 999, 81, false],
      [monitor(1920, 1080), 1000, 81, true],
      [monitor(2880, 1620, 1.5), 1028, 81, true],
      [monitor(2880, 1620, 1.5), 900, 81, false],
      [null, 5000, 81, false],
    ];
    for (const [screen, top, height, expected] of cases) {
      assert.equal(delayMenuOpensAbove(screen, top, height), expected, `${top} + ${height}`);
    }
  });
});

describe('overlay selection', () => {
  it('captures the rectangle between press and release, in physical pixels', () => {
    // start, end, device-pixel ratio, expected region or null when too small
    const cases = [
      ['scale 1.5', [10, 10], [110, 60], 1.5, { x: 15, y: 15, width: 150, height: 75 }],
      ['reversed drag', [110, 60], [10, 10], 1.5, { x: 15, y: 15, width: 150, height: 75 }],
      ['10 by 10 is enough', [0, 0], [10, 10], 1, { x: 0, y: 0, width: 10, height: 10 }],
      ['9 wide is too small', [5, 5], [14, 205], 1, null],
      ['a click without a drag', [40, 40], [40, 40], 1, null],
      ['halves round up', [5, 5], [25, 25], 1.5, { x: 8, y: 8, width: 30, height: 30 }],
      ['11 x 11 at 1.5 is 16.5 physical: 17 x 17', [10, 10], [21, 21], 1.5, { x: 15, y: 15, width: 17, height: 17 }],
      ['no ratio reported counts as 1', [1, 2], [31, 42], undefined, { x: 1, y: 2, width: 30, height: 40 }],
    ];
    for (const [name, [sx, sy], [ex, ey], ratio, expected] of cases) {
      const rect = selectionRect({ x: sx, y: sy }, { x: ex, y: ey });
      assert.deepEqual(isLargeEnough(rect) ? physicalRect(rect, ratio) : null, expected, name);
    }
  });

  it('labels the size in whole CSS pixels below the selection', () => {
    const label = sizeLabel(selectionRect({ x: 100, y: 50 }, { x: 220.4, y: 129.6 }));
    assert.deepEqual(label, { text: '120 x 80', left: 100 + 60.2 - 30, top: 50 + 79.6 + 10 });
  });

  it('reads the mode from the address and tells the user what to do', () => {
    const cases = [
      ['', 'region', 'Click and drag to select region. Press ESC to cancel.'],
      ['?mode=', 'region', 'Click and drag to select region. Press ESC to cancel.'],
      ['?mode=region', 'region', 'Click and drag to select region. Press ESC to cancel.'],
      ['?mode=freeform', 'freeform', 'Draw a shape to capture. Press ESC to cancel.'],
      ['?mode=lasso', 'lasso', 'Click and drag to select region. Press ESC to cancel.'],
    ];
    for (const [search, mode, text] of cases) {
      assert.equal(overlayMode(search), mode, search);
      assert.equal(instructionText(overlayMode(search)), text, search);
    }
  });
});
