// The dashboard page; the library view arrives with its own module.
import '../../shared/toast.css';
import './dashboard.css';
import '../../shared/api.js';
import { ready } from '../../shell/core.js';

ready();
