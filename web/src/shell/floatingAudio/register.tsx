// The floating audio player window's page, loaded when that window starts, and its controller
// around the signed-in client of main.
import { preloadablePage } from '../routing/preloadablePage';
import { registerFloatingAudioWindow } from '../routing/registry';
import { registerSignedInFeatures } from '../signedIn/features';
import { FloatingAudioProvider } from './FloatingAudioProvider';

const page = preloadablePage(() => import('./FloatingAudioWindow'));

registerFloatingAudioWindow(page.Page);

/** Loads the page so that the window's first render draws it (main never calls it). */
export const preloadFloatingAudioPage = page.preload;

// It reaches the chat's player through its registered source, so it may sit anywhere among the
// providers.
registerSignedInFeatures({ providers: [FloatingAudioProvider] });
