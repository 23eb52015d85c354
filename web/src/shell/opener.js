// Opens an address in the default browser; the native side checks the address
// against its open rule first.
import { invoke } from './core.js';

export function openUrl(url) {
  return invoke('plugin:shell|open', { path: url });
}
