// The preferences page; the form arrives with its own module.
import './settings.css';
import '../../shared/api.js';
import { ready } from '../../shell/core.js';

ready();
