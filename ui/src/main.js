import './styles/app.css';
import { start } from './start.js';

start(document.getElementById('app'));
