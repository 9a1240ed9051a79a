// The floating audio player window's page, loaded when that window starts.
import { Suspense, lazy } from 'react';
import { registerFloatingAudioWindow } from '../routing/registry';

const Page = lazy(() => import('./FloatingAudioWindow'));

registerFloatingAudioWindow(function FloatingAudioPage() {
  return (
    <Suspense fallback={null}>
      <Page />
    </Suspense>
  );
});
