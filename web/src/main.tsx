// Entry module of every window. Each layer's register module (src/<layer>/register.ts) plugs its
// pages into the shell's registry; they are loaded here, before the first page renders.
import './styles/theme.css';
import './styles/shell.css';
import { bootstrap, reportBootstrapFailure } from './shell/boot/bootstrap';

import.meta.glob(['./*/register.ts', './*/register.tsx', './shell/*/register.ts', './shell/*/register.tsx'], { eager: true });

bootstrap().catch(reportBootstrapFailure);
