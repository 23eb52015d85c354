// The selection overlay page; the selection arrives with its own module.
import './overlay.css';
import { ready } from '../shell/core.js';

ready();
