// Entry module of every window. Each layer's register module (src/<layer>/register.ts) plugs its
// pages into the shell's registry. The main window loads them all before its first page renders;
// an extra window loads only the registration of the page it draws, so it never fetches or
// compiles the client it does not show.
import './styles/theme.css';
import './styles/emoji.css';
import './styles/shell.css';
import { isSpareWindow, pageForLabel, type WindowPage } from './shell/boot/windowPage';
import { awaitWindowLabel, getWindowLabel, hasDesktopShellFeatures } from './shell/bridge/platform';
import { startStorageMirror } from './shell/core/storageMirror';
import { cjkFacesForLanguage } from './shell/boot/cjkFaces';

performance.mark?.('tuvimo:entry');

// Each extra page's own component is fetched with its registration, not after the first render
// asks for it (main never loads those components), and handed to the registered page, so the
// window's first render draws it instead of suspending.
const extraWindowPages = {
  'message-menu': () =>
    Promise.all([
      import('./shell/messageMenu/register').then((m) => m.preloadMessageMenuPage()),
      import('./shell/messageMenu/DesktopMessageMenuWindow'),
    ]),
  'floating-audio': () =>
    Promise.all([
      import('./shell/floatingAudio/register').then((m) => m.preloadFloatingAudioPage()),
      import('./messaging/media/registerSurface'),
      import('./shell/floatingAudio/FloatingAudioWindow'),
    ]),
};

// The shell's spare window loads what every extra page draws ahead of time, and only then waits to
// be made one of them: a window asked for later is drawn without fetching or compiling anything.
async function becomeWindow(): Promise<WindowPage> {
  await Promise.all([
    import('./shell/boot/bootstrap'),
    import('./shell/i18n/useTranslation').then((m) => m.loadDictionaries()),
    ...Object.values(extraWindowPages).map((load) => load()),
  ]);
  performance.mark?.('tuvimo:spare-ready');
  const label = await awaitWindowLabel();
  performance.mark?.('tuvimo:window-label');
  return pageForLabel(label);
}

/** The interface language the settings name, read before any dictionary module loads. */
function bootLanguage(): string {
  try {
    const language: unknown = JSON.parse(window.localStorage.getItem('tuvimo_settings') ?? '{}')?.language;
    return typeof language === 'string' ? language : '';
  } catch {
    return '';
  }
}

// Inside the shell, local storage is checked against its IndexedDB copy (and brought back from it)
// before any module that reads it is loaded. Only the main window decides; see storageMirror.
async function mirrorLocalStorage(): Promise<void> {
  if (!hasDesktopShellFeatures()) return;
  let detail = 'failed';
  try {
    const mirror = await startStorageMirror({ storage: window.localStorage, indexedDB: window.indexedDB, decides: getWindowLabel() === 'main' });
    detail = mirror.decision.kind;
  } catch (failure) {
    console.warn('[Tuvimo] Local storage is kept without its copy:', failure);
  }
  performance.mark?.('tuvimo:storage-mirrored', { detail });
}

async function start(): Promise<void> {
  await mirrorLocalStorage();
  const page = isSpareWindow(getWindowLabel()) ? await becomeWindow() : pageForLabel(getWindowLabel());
  // An extra page's dictionary is fetched beside its modules, not after them.
  const registrations =
    page === 'client'
      ? import('./registerLayers')
      : Promise.all([
          extraWindowPages[page](),
          import('./shell/i18n/useTranslation').then((m) => m.loadDictionaries()).catch(() => {}),
        ]);
  const [boot] = await Promise.all([import('./shell/boot/bootstrap'), registrations, cjkFacesForLanguage(bootLanguage())]);
  performance.mark?.('tuvimo:modules-loaded');
  await boot.bootstrap();
}

start().catch(async (failure: unknown) => (await import('./shell/boot/bootstrap')).reportBootstrapFailure(failure));
