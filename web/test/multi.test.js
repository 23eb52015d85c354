// The multi-image canvas's arithmetic and the forms it sends, in node.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  canvasAnnotation,
  canvasItemData,
  collectionTitle,
  gridPlacement,
  imagePosition,
  stageSizeFor,
} from '../src/pages/editor/multi/layout.js';

describe('canvas layout', () => {
  it('places five 1920 x 1080 captures of a 1000 px area in three columns', () => {
    const cellWidth = 920 / 3;
    const scale = Math.min(cellWidth / 1920, 300 / 1080, 1);
    const placed = [0, 1, 2, 3, 4].map((i) => gridPlacement(i, 5, 1000, 1920, 1080));
    assert.ok(Math.abs(scale - 0.1597) < 0.0001);
    for (const [i, place] of placed.entries()) {
      assert.ok(Math.abs(place.width - 306.67) < 0.01 && Math.abs(place.height - 172.5) < 0.01, JSON.stringify(place));
      assert.ok(Math.abs(place.x - (20 + (i % 3) * (cellWidth + 20))) < 1e-9, `column of ${i}`);
    }
    assert.deepEqual(placed.map((p) => p.y), [20, 20, 20, 380, 380]);
  });

  it('rounds positions to whole canvas pixels and gives a missing image its stand-in place', () => {
    const cases = [
      [{ x: 30.4, y: 40.6, width: 400, height: 300, scaleX: 1.5, scaleY: 1.25 }, { x: 30, y: 41, w: 600, h: 375 }],
      [{ x: -0.6, y: 0, width: 10.2, height: 3, scaleX: 1, scaleY: 1 }, { x: -1, y: 0, w: 10, h: 3 }],
      [null, { x: 0, y: 0, w: 200, h: 150 }],
    ];
    for (const [group, expected] of cases) assert.deepEqual(imagePosition(group), expected);
    assert.deepEqual(canvasItemData({ x: 1, y: 2, w: 3, h: 4 }), { layers: [], canvasPos: { x: 1, y: 2, w: 3, h: 4 } });
    assert.equal(canvasItemData(null), null);
    assert.deepEqual(stageSizeFor({ width: 1000, height: 700 }, 1160, 500), { width: 1200, height: 700 });
  });

  it('writes drawn shapes as items with fresh ids and only their own geometry', () => {
    const attrs = { x: 5, y: 6, points: [0, 0, 10, 0], stroke: '#ef4444', fill: '#ef4444', strokeWidth: 2, rotation: 45, scaleX: 3 };
    const item = canvasAnnotation('arrow', (key) => attrs[key], Date.UTC(2027, 0, 5), () => 0.999);
    assert.deepEqual(item, {
      id: `ann-${Date.UTC(2027, 0, 5)}-zzzz`,
      type: 'arrow',
      props: { x: 5, y: 6, points: [0, 0, 10, 0], stroke: '#ef4444', fill: '#ef4444', strokeWidth: 2 },
      createdAt: '2027-01-05T00:00:00.000Z',
    });
    const text = canvasAnnotation('text', (key) => ({ x: 1, y: 2, text: 'Hi', fill: '#fff', fontSize: 18 })[key], 0, () => 0);
    assert.deepEqual([text.id, Object.keys(text.props)], ['ann-0-0000', ['x', 'y', 'text', 'fill', 'fontSize']]);
    const ids = new Set(Array.from({ length: 50 }, () => canvasAnnotation('rect', () => 0, 0).id));
    assert.ok(ids.size > 45, 'random ids');
  });

  it('titles the collection with the date in US English short form', () => {
    const cases = [
      [new Date(2027, 0, 5, 9), 'Screenshots - Jan 5, 2027'],
      [new Date(2026, 8, 30, 23, 59), 'Screenshots - Sep 30, 2026'],
      [new Date(2025, 11, 31), 'Screenshots - Dec 31, 2025'],
    ];
    for (const [date, title] of cases) assert.equal(collectionTitle(date), title);
  });
});
