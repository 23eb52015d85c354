// Native file dialogs. Both resolve to null when the user cancels.
import { invoke } from './core.js';

// options: {multiple, directory, filters: [{name, extensions}], title, defaultPath}
export function open(options = {}) {
  return invoke('plugin:dialog|open', { options });
}

// options: {filters, defaultPath, title}
export function save(options = {}) {
  return invoke('plugin:dialog|save', { options });
}
