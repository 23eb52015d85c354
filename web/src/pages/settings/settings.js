// The preferences page; the form arrives with its own module.
import './settings.css';
import { ready } from '../../shell/core.js';

ready();
