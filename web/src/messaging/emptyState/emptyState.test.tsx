import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EMPTY_KINDS, SCENES, chooseCopy, chooseScene, copyCandidates, resetShownTitles, sceneLines, type EmptyCopy, type Scene } from './copy';
import ru from '../../locales/ru.json';
import en from '../../locales/en.json';
import uk from '../../locales/uk.json';
import de from '../../locales/de.json';
import fr from '../../locales/fr.json';
import es from '../../locales/es.json';
import zh from '../../locales/zh.json';
import ja from '../../locales/ja.json';
import { createEmptyStatePhysics } from './emptyStatePhysics';
import { BROKEN_SCENE_FINISHED, EmptyState } from './EmptyState';
import { seededRandom } from '../../shell/testing/seededRandom';
import { mountHost, stubReducedMotion } from './testPanel';
import { detectWindowShake, freshShake, type ShakeState } from './windowShake';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const seeded = seededRandom;

const filled = (pair: readonly string[]) => pair.length === 2 && pair.every((s) => typeof s === 'string' && s.trim() !== '');

const COPY: Record<string, EmptyCopy> = Object.fromEntries(Object.entries({ ru, en, uk, de, fr, es, zh, ja }).map(([lang, d]) => [lang, d.emptyState]));

describe('empty-state copy', () => {
  it.each(Object.keys(COPY))('%s has a default and two to six alternates for every kind, and both lines of every scene', (lang) => {
    const copy = COPY[lang];
    expect(copy.play.trim() && copy.skip.trim()).toBeTruthy();
    for (const kind of EMPTY_KINDS) {
      const pairs = copyCandidates(copy, kind);
      expect(pairs.length >= 3 && pairs.length <= 7 && pairs.every(filled), `${lang} ${kind}`).toBe(true);
      expect(new Set(pairs.map(([title]) => title)).size, `${lang} ${kind} titles differ`).toBe(pairs.length);
      for (const scene of SCENES) expect(filled(sceneLines(copy, kind, scene)), `${lang} ${kind} ${scene}`).toBe(true);
    }
  });

  it('keeps the Russian texts word for word and gives the kinds their own copy and lines', () => {
    expect(copyCandidates(COPY.ru, 'chat')[0]).toEqual(['Здесь пока тихо', 'Первое сообщение уже ждёт своего часа.']);
    expect(copyCandidates(COPY.ru, 'direct')[0]).toEqual(['Начало истории', 'Здесь появятся ваши сообщения.']);
    expect(copyCandidates(COPY.ru, 'search')[0]).toEqual(['Ничего не нашлось', 'Попробуйте изменить запрос.']);
    expect(copyCandidates(COPY.en, 'chat')[0]).toEqual(['It’s quiet in here', 'The first message is waiting for its moment.']);
    expect([COPY.ru.play, COPY.ru.skip, COPY.en.play, COPY.en.skip]).toEqual(['Оживить эмодзи', 'Пропустить', 'Animate emoji', 'Skip']);
    expect(sceneLines(COPY.ru, 'chat', 'broken')).toEqual(['ТЫ ВСЁ СЛОМАЛ', 'Я сейчас всё починю 🔧']);
    expect(sceneLines(COPY.en, 'chat', 'broken')).toEqual(['YOU BROKE EVERYTHING', 'I’ll fix it right now 🔧']);
    expect(copyCandidates(COPY.ru, 'photos')[0]).not.toEqual(copyCandidates(COPY.ru, 'files')[0]);
    expect(sceneLines(COPY.ru, 'photos', 'loading')).not.toEqual(sceneLines(COPY.ru, 'chat', 'loading'));
    // A kind without its own loading and sleep lines reads the chat's.
    expect(sceneLines(COPY.ru, 'files', 'sleep')).toEqual(sceneLines(COPY.ru, 'chat', 'sleep'));
    expect(sceneLines(COPY.de, 'voice', 'loading')).toEqual(sceneLines(COPY.de, 'chat', 'loading'));
  });

  it('never shows the same title twice in a row for one language and kind', () => {
    resetShownTitles();
    const random = seeded(7);
    for (const lang of ['ru', 'ja', 'en']) {
      for (const kind of EMPTY_KINDS) {
        let last = '';
        for (let i = 0; i < 40; i++) {
          const [title] = chooseCopy(COPY[lang], lang, kind, random());
          expect(title).not.toBe(last);
          last = title;
        }
      }
    }
  });

  it('never plays one scene twice in a row, and only photos have the camera', () => {
    const random = seeded(11);
    let last: Scene | null = null;
    const seen = new Set<Scene>();
    for (let i = 0; i < 200; i++) {
      const scene = chooseScene('photos', last, random());
      expect(scene).not.toBe(last);
      seen.add(scene);
      last = scene;
    }
    expect(seen.size).toBe(8);
    for (let i = 0; i < 100; i++) expect(chooseScene('chat', null, random())).not.toBe('camera');
  });
});

describe('detectWindowShake', () => {
  const run = (moves: Array<[x: number, y: number, t: number]>) => {
    let state: ShakeState = freshShake();
    const shakes: number[] = [];
    moves.forEach(([x, y, t], i) => {
      const out = detectWindowShake(state, { x, y }, t);
      state = out.state;
      if (out.shake) shakes.push(i);
    });
    return shakes;
  };
  // Left and right by `step` px every `gap` ms, `n` moves after the first position.
  const zigzag = (n: number, step: number, gap: number, start = 1000): Array<[number, number, number]> =>
    Array.from({ length: n + 1 }, (_, i) => [500 + (i % 2) * step, 300, start + i * gap]);

  // `legs` back-and-forth legs of `span` px reported in steps of `step` px every `gap` ms; answers
  // only the number of shakes, since where a leg's steps fall depends on the step size.
  const drag = (legs: number, span: number, step: number, gap: number): Array<[number, number, number]> => {
    const out: Array<[number, number, number]> = [[500, 300, 0]];
    let x = 500;
    for (let leg = 0; leg < legs * 2; leg++) for (let s = 0; s < span / step; s++) out.push([(x += leg % 2 ? -step : step), 300, out.length * gap]);
    return out;
  };

  it.each([
    { name: 'five quick back-and-forths shake at the fourth reversal', moves: zigzag(10, 80, 150), shakes: [5, 9] },
    { name: 'a gap over 900 ms starts afresh', moves: zigzag(10, 80, 1000), shakes: [] },
    { name: 'moves under 32 px are ignored', moves: zigzag(10, 20, 150), shakes: [] },
    { name: 'a drag reported in 8-px steps counts its legs', moves: drag(5, 80, 8, 15), shakes: [1] },
    { name: 'the clock going back starts afresh', moves: [[500, 300, 5000], [580, 300, 5100], [500, 300, 5200], [580, 300, 100], [500, 300, 200], [580, 300, 300]] as Array<[number, number, number]>, shakes: [] },
    {
      name: 'a move on the other axis clears the reversals',
      moves: [[500, 300, 0], [580, 300, 100], [500, 300, 200], [580, 300, 300], [580, 380, 400], [500, 380, 500], [580, 380, 600], [500, 380, 700]] as Array<[number, number, number]>,
      shakes: [],
    },
    {
      name: 'reversals older than 3000 ms are dropped',
      moves: [[500, 300, 0], [580, 300, 100], [500, 300, 200], [580, 300, 300], [500, 300, 400], ...[1, 2, 3, 4, 5, 6].map((k) => [500 - 40 * k, 300, 400 + 500 * k]), [300, 300, 3500], [380, 300, 3700]] as Array<[number, number, number]>,
      shakes: [],
    },
    { name: 'up and down shake too', moves: zigzag(5, 0, 100).map(([x, , t], i) => [x, 300 + (i % 2) * 60, t] as [number, number, number]), shakes: [5] },
  ])('$name', ({ name, moves, shakes }) => {
    const found = run(moves);
    if (name.startsWith('a drag')) expect(found.length).toBeGreaterThanOrEqual(shakes.length);
    else expect(found).toEqual(shakes);
  });
});

describe('createEmptyStatePhysics', () => {
  it('lets the pieces come to rest on the floor within 3000 ms of simulated time', () => {
    const pieces = [
      { x: 180, y: 20, width: 44, height: 50, collisionHeight: 43 },
      ...[0, 1, 2, 3].map((i) => ({ x: 90 + i * 60, y: 90, width: 52, height: 20, collisionHeight: 14.4 })),
      ...[0, 1, 2].map((i) => ({ x: 110 + i * 70, y: 120, width: 64, height: 16, collisionHeight: 11.5 })),
    ];
    const physics = createEmptyStatePhysics(400, 320, pieces, seeded(3));
    let settledAt: number | null = null;
    while (physics.elapsed() < 3000) {
      physics.advance(1000 / 60);
      if (physics.elapsed() > 300 && physics.settled()) {
        settledAt = physics.elapsed();
        break;
      }
    }
    expect(settledAt).not.toBeNull();
    physics.offsets().forEach((o, i) => {
      const bottom = pieces[i].y + pieces[i].height / 2 + o.dy;
      expect(bottom).toBeGreaterThan(200);
      expect(bottom).toBeLessThan(330);
      expect(pieces[i].x + o.dx).toBeGreaterThan(-10);
      expect(pieces[i].x + pieces[i].width + o.dx).toBeLessThan(410);
    });
    // A long frame runs at most 50 ms of the world.
    const before = physics.elapsed();
    physics.advance(1000);
    expect(physics.elapsed() - before).toBeLessThanOrEqual(50);
    physics.destroy();
  });
});

describe('EmptyState', () => {
  let host: HTMLDivElement;
  let root: Root;
  let reduced = true;
  let mounted: ReturnType<typeof mountHost>;

  beforeEach(() => {
    vi.useFakeTimers();
    resetShownTitles();
    reduced = true;
    stubReducedMotion(() => reduced);
    mounted = mountHost();
    ({ host, root } = mounted);
  });
  afterEach(() => mounted.unmount());

  const text = (sel: string) => host.querySelector(sel)?.textContent ?? null;
  const click = (sel: string) => act(() => (host.querySelector(sel) as HTMLElement).click());

  it('with reduced motion, "broken" shows its two lines without falling and a skip ends it at once', async () => {
    const finished = vi.fn();
    window.addEventListener(BROKEN_SCENE_FINISHED, finished);
    act(() => root.render(<EmptyState kind="direct" random={() => 0} />));
    expect(text('.empty-state__title')).toBe('Начало истории');
    expect(host.querySelectorAll('.empty-state__title .empty-state__word').length).toBe(2);
    await act(async () => (host.querySelector('.empty-state__emoji') as HTMLElement).click());
    expect(host.querySelector('.empty-state')?.getAttribute('data-scene')).toBe('broken');
    expect(text('.empty-state__line')).toBe('ТЫ ВСЁ СЛОМАЛ');
    expect(host.querySelector('.is-falling')).toBeNull();
    act(() => vi.advanceTimersByTime(2100));
    expect(text('.empty-state__line')).toBe('Я сейчас всё починю 🔧');
    click('.empty-state__skip');
    expect(host.querySelector('.empty-state')?.getAttribute('data-scene')).toBeNull();
    expect(finished).toHaveBeenCalledTimes(1);
    expect((finished.mock.calls[0][0] as CustomEvent).detail).toEqual({ emoji: '👋' });
    window.removeEventListener(BROKEN_SCENE_FINISHED, finished);
  });

  it('another scene runs its timeline, redraws the copy at 650 ms, and a skip restores for 650 ms', async () => {
    reduced = false;
    const draws = [0, 0.5, 0.2, 0.9, 0.4];
    let n = 0;
    const random = () => draws[n++ % draws.length];
    act(() => root.render(<EmptyState kind="chat" random={random} />));
    const first = text('.empty-state__title');
    await act(async () => (host.querySelector('.empty-state__emoji') as HTMLElement).click());
    const scene = host.querySelector('.empty-state')?.getAttribute('data-scene');
    expect(scene).not.toBe('broken');
    act(() => vi.advanceTimersByTime(650));
    expect(text('.empty-state__title')).not.toBe(first);
    act(() => vi.advanceTimersByTime(1450));
    expect(host.querySelector('.empty-state')?.getAttribute('data-phase')).toBe('second');
    act(() => vi.advanceTimersByTime(2500));
    expect(host.querySelector('.empty-state')?.getAttribute('data-phase')).toBe('restore');
    act(() => vi.advanceTimersByTime(1000));
    expect(host.querySelector('.empty-state')?.getAttribute('data-scene')).toBeNull();
    // Played again and skipped at once: the restore waits for 450 ms, then lasts 650 ms.
    await act(async () => (host.querySelector('.empty-state__emoji') as HTMLElement).click());
    expect(host.querySelector('.empty-state')?.getAttribute('data-scene')).not.toBe(scene);
    click('.empty-state__skip');
    act(() => vi.advanceTimersByTime(449));
    expect(host.querySelector('.empty-state')?.getAttribute('data-phase')).toBe('first');
    act(() => vi.advanceTimersByTime(1));
    expect(host.querySelector('.empty-state')?.getAttribute('data-phase')).toBe('restore');
    act(() => vi.advanceTimersByTime(650));
    expect(host.querySelector('.empty-state')?.getAttribute('data-scene')).toBeNull();
  });
});
