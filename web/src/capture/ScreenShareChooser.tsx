// The picker for this device: the Android bridge's inside the Android shell, else the share picker.
import type { ScreenSharePickerProps } from '../shell/screenShare/seam';
import { AndroidScreenPicker } from './AndroidScreenPicker';
import { ScreenSharePicker } from './ScreenSharePicker';

export function ScreenShareChooser(props: ScreenSharePickerProps) {
  const android = typeof navigator !== 'undefined' && /Android/i.test(navigator.userAgent || '');
  return android ? <AndroidScreenPicker {...props} /> : <ScreenSharePicker {...props} />;
}
