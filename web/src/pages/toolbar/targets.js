// Which presses on the mini icon may start a drag: never one on a control.
export function isInteractiveTarget(element) {
  return Boolean(element?.closest?.('button, input, a, select, textarea, [data-no-drag]'));
}
