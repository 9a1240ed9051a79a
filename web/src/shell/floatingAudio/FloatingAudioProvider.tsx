// The floating audio controller of `main`, offered to the player bar through useFloatingAudio.
import { createContext, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { FloatingAudioController, type BarRect, type FloatingAudioControllerState } from './controller';
import { getPlayerSource, onPlayerSourceChange, type PlayerSource } from './playerSource';

export interface FloatingAudioValue extends FloatingAudioControllerState {
  /** The client runs where the player can be detached. */
  supported: boolean;
  detach: (bar: BarRect) => void;
  canPrevious: boolean;
  canNext: boolean;
  previous: () => void;
  next: () => void;
}

const idle: FloatingAudioValue = {
  supported: false,
  detached: false,
  opening: false,
  error: false,
  detach: () => undefined,
  canPrevious: false,
  canNext: false,
  previous: () => undefined,
  next: () => undefined,
};

const FloatingAudioContext = createContext<FloatingAudioValue>(idle);

function usePlayerSource(): PlayerSource {
  return useSyncExternalStore(onPlayerSourceChange, getPlayerSource, getPlayerSource);
}

export function FloatingAudioProvider({ children }: { children?: ReactNode }) {
  const source = usePlayerSource();
  const sourceRef = useRef(source);
  sourceRef.current = source;
  const [state, setState] = useState<FloatingAudioControllerState>({ detached: false, opening: false, error: false });
  const controller = useMemo(() => new FloatingAudioController({ source: () => sourceRef.current, onChange: setState }), []);

  useEffect(() => {
    controller.mount();
    return () => controller.unmount();
  }, [controller]);

  const snapshot = useSyncExternalStore(
    (listener) => source.subscribe(listener),
    () => source.getSnapshot(),
    () => source.getSnapshot(),
  );
  useEffect(() => {
    controller.playerChanged();
  }, [controller, snapshot]);

  const value = useMemo<FloatingAudioValue>(
    () => ({
      ...state,
      supported: controller.supported,
      detach: (bar) => void controller.detach(bar),
      canPrevious: snapshot.queue.canPrevious,
      canNext: snapshot.queue.canNext,
      previous: () => source.previous(),
      next: () => source.next(),
    }),
    [state, controller, snapshot, source],
  );
  return <FloatingAudioContext.Provider value={value}>{children}</FloatingAudioContext.Provider>;
}

export function useFloatingAudio(): FloatingAudioValue {
  return useContext(FloatingAudioContext);
}
