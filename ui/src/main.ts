// Start-up of the page.
import './style.css';
import { startApp } from './app/start';
import { productManifest } from './manifest';

const root = document.getElementById('app');
if (root) startApp(root, productManifest);
