import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { describe, it } from 'node:test';
import { Rect } from 'konva/lib/shapes/Rect';
import { createHistory } from '../src/pages/editor/annotations/undo.js';
import {
  annotationDefaults,
  annotationTools,
  createPlacedAnnotation,
  createShapeAnnotation,
  newAnnotationId,
  readNodeGeometry,
  readProps,
  withoutAnnotation,
  withPropsChanged,
} from '../src/pages/editor/annotations/model.js';
import { renderAnnotation } from '../src/pages/editor/annotations/render.js';
import { draggedShape, movesItems, placedShape, shapeList, shapeOf, shapeOfNode } from '../src/pages/editor/drawing/shapes.js';
import { unknownType } from './support/registry.js';

const ISO_MS = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;

// A Konva node as readNodeGeometry sees one.
const node = (attrs) =>
  Object.fromEntries(
    Object.entries({ x: 0, y: 0, rotation: 0, width: 0, height: 0, scaleX: 1, scaleY: 1, fontSize: 0, ...attrs })
      .map(([key, value]) => [key, () => value]),
  );

describe('annotation items', () => {
  it('numbers ids with one page counter across types, after the creation time', () => {
    const first = newAnnotationId(1700000000000);
    const [, ms, counter] = /^ann_(\d+)_(\d+)$/.exec(first);
    assert.equal(ms, '1700000000000');
    const arrow = createShapeAnnotation('arrow', 0, 0, 20, 0, 1, '#ff0000', 2);
    const text = createPlacedAnnotation('text', 5, 5, 1, '#ff0000', 20);
    const [, arrowMs, arrowCounter] = /^ann_(\d+)_(\d+)$/.exec(arrow.id);
    assert.equal(Number(arrowCounter), Number(counter) + 1);
    assert.equal(text.id.split('_')[2], String(Number(counter) + 2));
    assert.equal(new Date(arrow.createdAt).getTime(), Number(arrowMs));
    assert.match(text.createdAt, ISO_MS);
    assert.deepEqual(Object.keys(arrow), ['id', 'type', 'props', 'createdAt']);
  });

  it('makes shapes from drags between stage points, in image pixels', () => {
    const cases = [
      ['arrow at scale 0.5', ['arrow', 10, 20, 110, 20, 0.5, '#00ff00', 3],
        { type: 'arrow', props: { x: 20, y: 40, points: [0, 0, 200, 0], stroke: '#00ff00', strokeWidth: 3 } }],
      ['arrow dragged up and left at scale 2', ['arrow', 100, 100, 40, 60, 2, '#ff0000', 1],
        { type: 'arrow', props: { x: 50, y: 50, points: [0, 0, -30, -20], stroke: '#ff0000', strokeWidth: 1 } }],
      ['rectangle from bottom right to top left', ['rect', 300, 200, 100, 50, 2, '#0000ff', 4],
        { type: 'rect', props: { x: 50, y: 25, width: 100, height: 75, stroke: '#0000ff', strokeWidth: 4 } }],
      ['rectangle of height 0', ['rect', 10, 10, 22, 10, 1, '#ff0000', 2],
        { type: 'rect', props: { x: 10, y: 10, width: 12, height: 0, stroke: '#ff0000', strokeWidth: 2 } }],
      ['any other tool makes a rectangle', ['select', 0, 0, 8, 8, 8, '#ff0000', 2],
        { type: 'rect', props: { x: 0, y: 0, width: 1, height: 1, stroke: '#ff0000', strokeWidth: 2 } }],
    ];
    for (const [name, args, expected] of cases) {
      const item = createShapeAnnotation(...args);
      assert.deepEqual({ type: item.type, props: item.props }, expected, name);
      assert.deepEqual(Object.keys(item.props), Object.keys(expected.props), `${name}: member order`);
    }
  });

  it('places a new text at the click, in image pixels with the image-pixel font size', () => {
    for (const tool of ['text', 'select']) {
      const item = createPlacedAnnotation(tool, 30, 45, 1.5, '#123456', annotationDefaults.defaultFontSize);
      assert.deepEqual(item.type, 'text', tool);
      assert.deepEqual(item.props, { x: 20, y: 30, text: 'Type here', fill: '#123456', fontSize: 20 }, tool);
    }
  });

  it('reads stored items with a default for every missing member', () => {
    const cases = [
      [{ type: 'arrow' }, { x: 0, y: 0, points: [0, 0, 50, 50], stroke: '#ff0000', strokeWidth: 2, rotation: 0 }],
      [{ type: 'arrow', props: { x: 5, stroke: '#00ff00', fill: '#0000ff' } },
        { x: 5, y: 0, points: [0, 0, 50, 50], stroke: '#00ff00', strokeWidth: 2, rotation: 0 }],
      [{ type: 'rect', props: null },
        { x: 0, y: 0, width: 50, height: 50, stroke: '#ff0000', fill: 'transparent', strokeWidth: 2, rotation: 0 }],
      [{ type: 'rect', props: { width: 7, fill: '#ffffff', rotation: 90 } },
        { x: 0, y: 0, width: 7, height: 50, stroke: '#ff0000', fill: '#ffffff', strokeWidth: 2, rotation: 90 }],
      [{ type: 'text', props: { text: 'a\nb', fontSize: null } },
        { x: 0, y: 0, text: 'a\nb', fill: '#ff0000', fontSize: 20, rotation: 0 }],
      [{ type: unknownType, props: { x: 1 } }, null],
      [{ props: {} }, null],
    ];
    for (const [item, expected] of cases) assert.deepEqual(readProps(item), expected, JSON.stringify(item));
  });

  it('reads the geometry of a moved or resized shape, with the 5 and 8 minimums', () => {
    const cases = [
      ['moved arrow keeps its points', 'arrow', { x: 40, y: 60, rotation: 0, scaleX: 3, scaleY: 3 }, 2,
        { x: 20, y: 30, rotation: 0 }],
      ['resized rectangle', 'rect', { x: 10, y: 20, width: 100, height: 40, scaleX: 1.5, scaleY: 0.5 }, 0.5,
        { x: 20, y: 40, rotation: 0, width: 300, height: 40 }],
      ['rectangle below 5', 'rect', { width: 10, height: 10, scaleX: 0.1, scaleY: 0.2 }, 1,
        { x: 0, y: 0, rotation: 0, width: 5, height: 5 }],
      ['text resized', 'text', { x: 8, y: 8, fontSize: 40, scaleX: 2, scaleY: 1.5 }, 2,
        { x: 4, y: 4, rotation: 0, fontSize: 30 }],
      ['text below 8', 'text', { fontSize: 20, scaleY: 0.2 }, 1, { x: 0, y: 0, rotation: 0, fontSize: 8 }],
      ['a stored rotation is kept', 'rect', { width: 50, height: 50, rotation: 45 }, 1,
        { x: 0, y: 0, rotation: 45, width: 50, height: 50 }],
    ];
    for (const [name, type, attrs, scale, expected] of cases) {
      assert.deepEqual(readNodeGeometry(node(attrs), type, scale), expected, name);
    }
  });

  it('changes or removes one item and keeps items of unknown types in their place', () => {
    const list = [
      { id: 'a', type: 'arrow', props: { x: 1, points: [0, 0, 5, 5] } },
      { id: 'u', type: unknownType, props: { radius: 4 }, extra: true },
      { id: 'r', type: 'rect' },
    ];
    const moved = withPropsChanged(list, 'r', { x: 9, rotation: 0 });
    assert.deepEqual(moved, [list[0], list[1], { id: 'r', type: 'rect', props: { x: 9, rotation: 0 } }]);
    const retexted = withPropsChanged(list, 'a', { x: 3 });
    assert.deepEqual(retexted[0].props, { x: 3, points: [0, 0, 5, 5] });
    assert.deepEqual(withoutAnnotation(list, 'a'), [list[1], list[2]]);
    assert.equal(list[2].props, undefined, 'the original list is untouched');
  });
});

describe('shape registry', () => {
  // A text measures itself on a canvas, which node lacks: the browser stories draw texts.
  const nodeDrawable = shapeList.filter((shape) => shape.fromDrag);
  const close = (actual, expected, name) => {
    if (typeof expected !== 'number') return assert.deepEqual(actual, expected, name);
    assert.ok(Math.abs(actual - expected) < 1e-9, `${name}: ${actual} is not ${expected}`);
  };

  it('offers a tool for every shape, each either dragged out or placed', () => {
    assert.deepEqual(annotationTools.map((tool) => [tool.id, tool.label]),
      [['select', 'Select'], ...shapeList.map((shape) => [shape.type, shape.label])]);
    assert.equal(shapeOf(unknownType), null);
    for (const shape of shapeList) {
      assert.ok(shape.label, `${shape.type}: a title for its tool`);
      assert.equal(Boolean(shape.fromDrag), !shape.fromPoint, `${shape.type}: one way to draw`);
      assert.equal(draggedShape(shape.type), shape.fromDrag ? shape : null, shape.type);
      assert.equal(placedShape(shape.type), shape.fromPoint ? shape : null, shape.type);
      assert.equal(movesItems(shape.type), !shape.fromDrag, shape.type);
    }
    assert.equal(movesItems('select'), true);
  });

  // Without its file a glyph parses as an error box, which covers the tool bar.
  it('has an icon file for the glyph of every shape', () => {
    for (const shape of shapeList) {
      const file = `src/shared/icons/${shape.glyph}.svg`;
      assert.ok(existsSync(new URL(`../${file}`, import.meta.url)), `${shape.type}: its glyph needs web/${file}`);
    }
  });

  it('draws a stored shape at the display scale and knows it again by its type alone', () => {
    for (const shape of nodeDrawable) {
      const added = [];
      const props = { ...shape.defaults(), x: 3, y: 4, rotation: 30 };
      const node = renderAnnotation({ id: 'i', type: shape.type, props }, { add: (n) => added.push(n) }, 2, true);
      assert.deepEqual(added, [node], shape.type);
      assert.deepEqual([node.id(), node.draggable(), node.x(), node.y(), node.rotation()], ['i', true, 6, 8, 30], shape.type);
      assert.equal(shapeOfNode(node), shape, shape.type);
      const unscaled = shape.render(props, 1);
      for (const key of shape.layoutProps.filter((key) => key in props)) {
        assert.deepEqual(unscaled[key](), props[key], `${shape.type}.${key}`);
      }
    }
    // The canvas's own rectangles (its background, an image's shadow) are no drawn shape.
    assert.equal(shapeOfNode(new Rect({ width: 10, height: 10 })), null);
    assert.equal(renderAnnotation({ id: 'u', type: unknownType, props: {} }, { add: assert.fail }, 1, true), null);
  });

  it('stretches a preview to the very shape the drag then makes', () => {
    const style = { color: '#00ff00', strokeWidth: 3 };
    const start = { x: 120, y: 90 };
    for (const shape of nodeDrawable) {
      for (const [scale, end] of [[1, { x: 20, y: 30 }], [0.5, { x: 300, y: 95 }], [2, { x: 121, y: 200 }]]) {
        const preview = shape.preview(start, style, scale);
        shape.stretch(preview, start, end);
        const made = shape.render(shape.fromDrag(start, end, scale, style), scale);
        for (const key of shape.layoutProps) {
          const name = `${shape.type} at ${scale} to ${JSON.stringify(end)}: ${key}`;
          const value = made[key]();
          if (Array.isArray(value)) value.forEach((each, i) => close(preview[key]()[i], each, `${name}[${i}]`));
          else close(preview[key](), value, name);
        }
      }
    }
  });
});

describe('annotation history', () => {
  it('undoes no further than the opening list, and a push after an undo drops redo', () => {
    const opening = [{ id: 'o', type: 'text', props: { text: 'kept' } }];
    const history = createHistory(opening);
    opening[0].props.text = 'changed by the caller';
    assert.deepEqual(history.undo(), [{ id: 'o', type: 'text', props: { text: 'kept' } }]);
    assert.deepEqual([history.canUndo(), history.canRedo()], [false, false]);

    const one = [...history.getLayers(), { id: 'a' }];
    history.push(one);
    history.push([...one, { id: 'b' }]);
    assert.deepEqual(history.undo().map((i) => i.id), ['o', 'a']);
    assert.deepEqual([history.canUndo(), history.canRedo()], [true, true]);
    history.push([...one, { id: 'c' }]);
    assert.equal(history.canRedo(), false);
    assert.deepEqual(history.redo().map((i) => i.id), ['o', 'a', 'c'], 'redo at the end stays');
    assert.deepEqual(history.undo().map((i) => i.id), ['o', 'a']);
    assert.deepEqual(history.undo().map((i) => i.id), ['o']);
    assert.deepEqual(history.undo().map((i) => i.id), ['o']);
  });

  it('hands out copies and starts empty without a list', () => {
    const history = createHistory();
    assert.deepEqual(history.getLayers(), []);
    history.push([{ id: 'a', props: { x: 1 } }]);
    history.getLayers()[0].props.x = 99;
    assert.equal(history.getLayers()[0].props.x, 1);
    history.setLayers([{ id: 'z' }]);
    assert.deepEqual(history.getLayers(), [{ id: 'z' }]);
    assert.deepEqual(history.undo(), []);
  });
});
