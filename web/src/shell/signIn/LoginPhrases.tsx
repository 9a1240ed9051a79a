// Light phrases drifting in the free space around the sign-in card.
import { useEffect, useRef, useState, type CSSProperties, type RefObject } from 'react';
import { useTranslation } from '../i18n';
import { useMediaQuery } from '../welcome/viewport';
import { computeSlots, createDeck, firstShowDelay, makePhrase, pauseAfterPhrase, placeInSlot, type ShownPhrase, type Slot } from './phraseLayout';
import { startDrift } from './phraseDrift';
import { PHRASES } from './phrases';

// Each place shows this many phrases, then rests: an endless drift would keep the page drawing
// (and a core busy in a software-drawn window) for as long as the screen stays open.
export const PHRASES_PER_SLOT = 3;

function useDocumentVisible(): boolean {
  const [visible, setVisible] = useState(() => typeof document === 'undefined' || document.visibilityState !== 'hidden');
  useEffect(() => {
    const update = () => setVisible(document.visibilityState !== 'hidden');
    document.addEventListener('visibilitychange', update);
    return () => document.removeEventListener('visibilitychange', update);
  }, []);
  return visible;
}

function scrollParent(element: HTMLElement | null): HTMLElement | null {
  let node = element?.parentElement ?? null;
  while (node) {
    const style = getComputedStyle(node);
    if (/(auto|scroll)/.test(style.overflowY + style.overflowX)) return node;
    node = node.parentElement;
  }
  return null;
}

function sameSlots(a: Slot[], b: Slot[]): boolean {
  return a.length === b.length && a.every((s, i) => s.left === b[i].left && s.top === b[i].top && s.width === b[i].width && s.height === b[i].height);
}

function useSlots(layerRef: RefObject<HTMLDivElement | null>, cardRef: RefObject<HTMLElement | null>, active: boolean): Slot[] {
  const [slots, setSlots] = useState<Slot[]>([]);
  useEffect(() => {
    if (!active) return;
    const layer = layerRef.current;
    const card = cardRef.current;
    if (!layer || !card) return;
    let frame: number | null = null;
    const measure = () => {
      if (frame !== null) return;
      frame = requestAnimationFrame(() => {
        frame = null;
        const next = computeSlots(layer.getBoundingClientRect(), card.getBoundingClientRect(), {
          width: window.innerWidth,
          height: window.innerHeight,
        });
        setSlots((current) => (sameSlots(current, next) ? current : next));
      });
    };
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(layer);
    observer?.observe(card);
    const parent = scrollParent(card);
    card.addEventListener('animationend', measure);
    card.addEventListener('transitionend', measure);
    parent?.addEventListener('scroll', measure, { passive: true });
    window.addEventListener('scroll', measure, { passive: true });
    window.addEventListener('resize', measure);
    measure();
    return () => {
      observer?.disconnect();
      card.removeEventListener('animationend', measure);
      card.removeEventListener('transitionend', measure);
      parent?.removeEventListener('scroll', measure);
      window.removeEventListener('scroll', measure);
      window.removeEventListener('resize', measure);
      if (frame !== null) cancelAnimationFrame(frame);
    };
  }, [active, layerRef, cardRef]);
  return active ? slots : [];
}

function Phrase({ phrase, still, style }: { phrase: ShownPhrase; still: boolean; style: CSSProperties }) {
  const ref = useRef<HTMLDivElement>(null);
  const { duration, direction } = phrase;
  useEffect(() => {
    if (still || !ref.current) return;
    return startDrift(ref.current, duration, direction);
  }, [still, duration, direction]);
  return (
    <div
      ref={ref}
      className={`login-phrase${phrase.accented ? ' login-phrase--accent' : ''}${still ? ' login-phrase--still' : ''}`}
      style={style}
    >
      {phrase.text}
    </div>
  );
}

export function LoginPhrases({ cardRef, active, language }: { cardRef: RefObject<HTMLElement | null>; active: boolean; language: string }) {
  const layerRef = useRef<HTMLDivElement>(null);
  const visible = useDocumentVisible();
  const reducedMotion = useMediaQuery('(prefers-reduced-motion: reduce)');
  const running = active && visible;
  const slots = useSlots(layerRef, cardRef, running);
  const [shown, setShown] = useState<(ShownPhrase | null)[]>([]);
  const [stillIndex, setStillIndex] = useState<{ language: string; index: number } | null>(null);
  // Each draw reads the dictionary of that moment: a further language's may arrive after the switch.
  const { t: dictionary } = useTranslation();
  const dictionaryRef = useRef(dictionary);
  dictionaryRef.current = dictionary;

  const slotCount = slots.length;
  useEffect(() => {
    setShown([]);
    if (!running || reducedMotion || slotCount === 0) return;
    const deck = createDeck();
    const timers = new Set<ReturnType<typeof setTimeout>>();
    let nextId = 1;
    const later = (ms: number, run: () => void) => {
      const timer = setTimeout(() => {
        timers.delete(timer);
        run();
      }, ms);
      timers.add(timer);
    };
    const put = (slot: number, phrase: ShownPhrase | null) =>
      setShown((current) => {
        const next = current.slice();
        next[slot] = phrase;
        return next;
      });
    const showNext = (slot: number, round: number) => {
      const phrase = makePhrase(nextId++, deck.draw(), dictionaryRef.current);
      put(slot, phrase);
      later(phrase.duration, () => {
        put(slot, null);
        if (round + 1 < PHRASES_PER_SLOT) later(pauseAfterPhrase(), () => showNext(slot, round + 1));
      });
    };
    for (let slot = 0; slot < slotCount; slot++) later(firstShowDelay(slot), () => showNext(slot, 0));
    return () => {
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
    };
  }, [running, reducedMotion, slotCount, language]);

  useEffect(() => {
    if (!reducedMotion) return;
    setStillIndex((current) =>
      current && current.language === language ? current : { language, index: Math.floor(Math.random() * PHRASES.length) },
    );
  }, [reducedMotion, language]);

  const phrases: { slot: Slot; phrase: ShownPhrase; still: boolean }[] = [];
  if (running && slots.length) {
    if (reducedMotion && stillIndex) {
      phrases.push({ slot: slots[0], phrase: { ...makePhrase(0, stillIndex.index, dictionary), x: 0.5, y: 0.5 }, still: true });
    } else {
      shown.forEach((phrase, i) => {
        if (phrase && slots[i]) phrases.push({ slot: slots[i], phrase, still: false });
      });
    }
  }

  return (
    <div ref={layerRef} className="login-phrases" aria-hidden="true">
      {phrases.map(({ slot, phrase, still }) => {
        const place = placeInSlot(slot, phrase.x, phrase.y);
        const style: CSSProperties = {
          left: place.left,
          top: place.top,
          width: place.width,
          minHeight: place.minHeight,
        };
        return <Phrase key={phrase.id} phrase={phrase} still={still} style={style} />;
      })}
    </div>
  );
}
