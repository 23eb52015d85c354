// Undo and redo over whole annotation lists: the editor's undo history ("history"
// alone is the capture library's word). Every snapshot is a deep copy, so nothing a
// caller does to a list it pushed or got back changes the snapshots.
const copy = (list) => structuredClone(list);

export function createHistory(initial) {
  const snapshots = [copy(initial ?? [])];
  let index = 0;
  return {
    getLayers: () => copy(snapshots[index]),
    setLayers(list) {
      snapshots[index] = copy(list);
    },
    push(list) {
      snapshots.splice(index + 1);
      snapshots.push(copy(list));
      index = snapshots.length - 1;
    },
    undo() {
      if (index > 0) index -= 1;
      return copy(snapshots[index]);
    },
    redo() {
      if (index < snapshots.length - 1) index += 1;
      return copy(snapshots[index]);
    },
    canUndo: () => index > 0,
    canRedo: () => index < snapshots.length - 1,
  };
}
