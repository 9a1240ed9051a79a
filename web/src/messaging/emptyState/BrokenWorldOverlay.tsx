// After a "broken" scene, inside the desktop shell, shaking the main window opens the repair game.
import { lazy, Suspense, useEffect, useState } from 'react';
import { hasDesktopShellFeatures } from '../../shell/bridge/platform';
import { listen } from '../../shell/native/event';
import { currentWindowLabel, WINDOW_EVENTS, type PhysicalPosition } from '../../shell/native/window';
import { BROKEN_SCENE_FINISHED } from './EmptyState';
import { detectWindowShake, freshShake } from './windowShake';

const BrokenWorldGame = lazy(() => import('./BrokenWorldGame'));

export function BrokenWorldOverlay() {
  const [armed, setArmed] = useState<string | null>(null);
  const [game, setGame] = useState<string | null>(null);

  useEffect(() => {
    if (!hasDesktopShellFeatures() || currentWindowLabel() !== 'main') return;
    const onFinished = (e: Event) => setArmed((e as CustomEvent<{ emoji?: unknown }>).detail?.emoji?.toString() || '💬');
    window.addEventListener(BROKEN_SCENE_FINISHED, onFinished);
    return () => window.removeEventListener(BROKEN_SCENE_FINISHED, onFinished);
  }, []);

  // Watches the window's moves from the finished scene until a shake opens the game.
  useEffect(() => {
    if (armed === null || game !== null) return;
    let shake = freshShake();
    let stopped = false;
    let unlisten: (() => void) | null = null;
    listen<PhysicalPosition>(
      WINDOW_EVENTS.moved,
      (event) => {
        const p = event.payload;
        if (!p || !Number.isFinite(p.x) || !Number.isFinite(p.y)) return;
        const out = detectWindowShake(shake, p, performance.now());
        shake = out.state;
        if (out.shake) setGame(armed);
      },
      { target: 'main' },
    ).then(
      (off) => (stopped ? off() : (unlisten = off)),
      () => {},
    );
    return () => {
      stopped = true;
      unlisten?.();
    };
  }, [armed, game]);

  if (game === null) return null;
  return (
    <Suspense fallback={null}>
      <BrokenWorldGame
        emoji={game}
        onClose={() => {
          setGame(null);
          setArmed(null);
        }}
      />
    </Suspense>
  );
}
