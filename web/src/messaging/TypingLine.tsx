// The open chat's typing indicator above the composer: shown at once, with three bouncing dots;
// when nobody types any more it fades out over 300 ms, the last names staying while it fades.
import { useEffect, useState } from 'react';
import { useTranslation } from '../shell/i18n';
import { typingText, type TypingUser } from './unread';
import './typingLine.css';

export const TYPING_FADE_MS = 300;

type Typist = TypingUser;

export function TypingLine({ typing }: { typing: readonly Typist[] }) {
  const [shown, setShown] = useState<{ text: string; fading: boolean } | null>(null);
  const { t, language } = useTranslation();
  const text = typing.length > 0 ? typingText(typing, t.messages, language) : null;
  useEffect(() => {
    if (text !== null) {
      setShown({ text, fading: false });
      return;
    }
    setShown((old) => (old ? { ...old, fading: true } : null));
    const timer = setTimeout(() => setShown(null), TYPING_FADE_MS);
    return () => clearTimeout(timer);
  }, [text]);
  const line = text !== null ? { text, fading: false } : shown;
  return (
    <div className="chat-open__typing" aria-live="polite">
      {line && (
        <span className={`typing-line${line.fading ? ' typing-line--fading' : ''}`} data-testid="typing-line">
          <span className="typing-line__dots" aria-hidden="true">
            <span />
            <span />
            <span />
          </span>
          <span className="typing-line__text">{line.text}</span>
        </span>
      )}
    </div>
  );
}
