// The capture layer's part of the client: the share picker and the native-capture controls for
// the call layer, and the stream pop-out's layer in the signed-in shell.
import { getWindowLabel } from '../shell/bridge/platform';
import { registerSignedInFeatures } from '../shell/signedIn/features';
import { registerScreenShareCapture } from '../shell/screenShare/seam';
import { setNativeCaptureEndedHook, stopNativeScreenCapture } from './nativeCapture';
import { ScreenShareChooser } from './ScreenShareChooser';
import { StreamPopoutOverlay, closeStreamPopout, isStreamPopoutAvailable, openStreamPopout } from './streamPopout';

registerScreenShareCapture({
  Picker: ScreenShareChooser,
  stopNativeScreenCapture,
  setNativeCaptureEndedHook,
  isStreamPopoutAvailable,
  openStreamPopout,
  closeStreamPopout,
});

registerSignedInFeatures({ overlays: [StreamPopoutOverlay] });

// The end-to-end tests drive the picker through a hook that only they switch on: in the shell's
// main window, or in a plain browser (no window label).
const captureE2E = typeof window !== 'undefined' ? window.__tuvimoCaptureE2E : undefined;
if ((captureE2E === true || captureE2E === 'call') && ['main', ''].includes(getWindowLabel())) {
  void import('./e2eHook').then((m) => m.installCaptureE2EHook());
}
