// The toolbar page; the bar and the capture flows arrive with their own modules.
import '../toast.css';
import './toolbar.css';
import { ready } from '../shell/core.js';

ready();
