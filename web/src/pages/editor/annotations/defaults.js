// The editor's constants: the colour, line widths and font size new items start
// with, and how far a drag must go before it draws. The annotation model, the
// drawing toolkit and both editors' tool bars read them; nothing else does.
export const annotationDefaults = Object.freeze({
  minDragDistance: 12,
  annotationColor: '#ff0000',
  strokeWidthOptions: Object.freeze([1, 2, 3, 4]),
  defaultStrokeWidth: 2,
  defaultFontSize: 20,
});
