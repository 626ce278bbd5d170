import './style/index.css';
import { boot } from './app/boot';

void boot();
