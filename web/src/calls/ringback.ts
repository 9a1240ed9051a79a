// The caller's ringback: while an outgoing call waits for an answer, the caller hears the usual
// 425 Hz tone, one second on and four off, quietly and on the call's output device, until someone
// answers or the call ends.
import { useEffect } from 'react';
import { AUDIO_SETTINGS_CHANGED_EVENT, loadAudioSettings } from '../shell/core/mediaSettings';
import { setAudioContextSinkId } from './media/audioOutput';

export const RINGBACK_HZ = 425;
const ON_S = 1;
const PERIOD_S = 5;
const LEVEL = 0.08;
// The ring lasts at most a minute; the pattern is laid out a little beyond it.
const PERIODS = 14;

class Ringback {
  private context: AudioContext | null = null;
  private oscillator: OscillatorNode | null = null;

  start(): void {
    if (this.context || typeof AudioContext === 'undefined') return;
    try {
      const context = new AudioContext();
      void setAudioContextSinkId(context, loadAudioSettings().output.deviceId ?? null);
      const oscillator = context.createOscillator();
      oscillator.frequency.value = RINGBACK_HZ;
      const gain = context.createGain();
      const t = context.currentTime;
      gain.gain.setValueAtTime(0, t);
      for (let i = 0; i < PERIODS; i++) {
        gain.gain.setValueAtTime(LEVEL, t + i * PERIOD_S);
        gain.gain.setValueAtTime(0, t + i * PERIOD_S + ON_S);
      }
      oscillator.connect(gain);
      gain.connect(context.destination);
      oscillator.start();
      if (context.state === 'suspended') void context.resume().catch(() => {});
      this.context = context;
      this.oscillator = oscillator;
    } catch (error) {
      console.warn('[Calls] Ringback unavailable', error);
    }
  }

  /** A device picked while it rings takes the ringback too. */
  follow(): void {
    if (this.context) void setAudioContextSinkId(this.context, loadAudioSettings().output.deviceId ?? null);
  }

  stop(): void {
    try {
      this.oscillator?.stop();
    } catch {
      // Never started.
    }
    const context = this.context;
    this.context = null;
    this.oscillator = null;
    if (context && context.state !== 'closed') void context.close().catch(() => {});
  }
}

/** Rings back while `ringing`; stops when it turns false or the view goes. */
export function useRingback(ringing: boolean): void {
  useEffect(() => {
    if (!ringing) return;
    const tone = new Ringback();
    tone.start();
    const follow = () => tone.follow();
    window.addEventListener(AUDIO_SETTINGS_CHANGED_EVENT, follow);
    return () => {
      window.removeEventListener(AUDIO_SETTINGS_CHANGED_EVENT, follow);
      tone.stop();
    };
  }, [ringing]);
}
