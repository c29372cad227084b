import './styles/app.css';
import { start } from './start.js';
import UpdateBanner from './components/UpdateBanner.svelte';

start(document.getElementById('app'), { banner: UpdateBanner });
