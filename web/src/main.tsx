// The boot page's bundle: every window mounts its front from here.
import { boot } from './frame/boot';
import './frame/tokens.css';

void boot();
