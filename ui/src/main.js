import { mount } from 'svelte';
import './styles/app.css';
import AppRoot from './components/AppRoot.svelte';

mount(AppRoot, { target: document.getElementById('app') });
