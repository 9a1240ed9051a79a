// Flipping between the front and the back camera, for the call camera and the video-note recorder:
// the capture constraints to try, in order, for the wanted side.

export type FacingMode = 'user' | 'environment';

const BACK = /back|rear|environment|задн|основн|тыл/i;
const FRONT = /front|user|facetime|передн|селфи/i;

/** The side a camera's label names, or null. */
export function facingFromLabel(label: string): FacingMode | null {
  return BACK.test(label) ? 'environment' : FRONT.test(label) ? 'user' : null;
}

export function isMobileUserAgent(userAgent: string = typeof navigator !== 'undefined' ? navigator.userAgent : ''): boolean {
  return /Android|iPhone|iPad/i.test(userAgent);
}

export interface CameraSwitchInput {
  target: FacingMode;
  /** The video inputs (none when listing failed). */
  devices: { deviceId: string; label: string }[];
  currentDeviceId: string | null;
  /** A phone or tablet, or a track that reports its facing. */
  mobile: boolean;
}

/** The constraints to try for the target side: by facing first on a phone, by device first elsewhere. */
export function cameraSwitchCandidates({ target, devices, currentDeviceId, mobile }: CameraSwitchInput): MediaTrackConstraints[] {
  const pattern = target === 'environment' ? BACK : FRONT;
  const others = devices.filter((d) => d.deviceId && d.deviceId !== currentDeviceId);
  const device = others.find((d) => pattern.test(d.label)) ?? (mobile ? undefined : others[0]);
  if (mobile) {
    return [{ facingMode: { exact: target } }, device ? { deviceId: { exact: device.deviceId } } : { facingMode: { ideal: target } }];
  }
  return [device ? { deviceId: { exact: device.deviceId } } : { facingMode: { exact: target } }];
}
