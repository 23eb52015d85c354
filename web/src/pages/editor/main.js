// The editor page; the editor itself arrives with its own module.
import '../../shared/toast.css';
import './main.css';
import { ready } from '../../shell/core.js';

ready();
