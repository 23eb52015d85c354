// A desktop notification through the session's notification service.
import { invoke } from './core.js';

export function notify(title, body) {
  return invoke('plugin:notification|notify', { options: { title, body } });
}
