// The floating audio player window's page, loaded when that window starts, and its controller
// around the signed-in client of main.
import { Suspense, lazy } from 'react';
import { registerFloatingAudioWindow } from '../routing/registry';
import { registerSignedInFeatures } from '../signedIn/features';
import { FloatingAudioProvider } from './FloatingAudioProvider';

const Page = lazy(() => import('./FloatingAudioWindow'));

registerFloatingAudioWindow(function FloatingAudioPage() {
  return (
    <Suspense fallback={null}>
      <Page />
    </Suspense>
  );
});

// It reaches the chat's player through its registered source, so it may sit anywhere among the
// providers.
registerSignedInFeatures({ providers: [FloatingAudioProvider] });
