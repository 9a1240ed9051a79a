// The copy of the empty panels: titles and hints per kind, the alternates drawn at random, and the
// two lines of each comic scene, read from the interface language's dictionary.
import type { Dictionary } from '../../shell/i18n';

export const EMPTY_KINDS = ['chat', 'direct', 'public', 'comments', 'photos', 'videos', 'files', 'audio', 'links', 'voice', 'pins', 'messages', 'search'] as const;
export type EmptyKind = (typeof EMPTY_KINDS)[number];
export type CopyGroup = 'chat' | 'direct' | 'search' | 'section';
export type Pair = readonly [title: string, hint: string];

export const SCENES = ['broken', 'escape', 'sleep', 'loading', 'peek', 'dance', 'magic', 'camera'] as const;
export type Scene = (typeof SCENES)[number];

export const KIND_EMOJI: Record<EmptyKind, string> = {
  chat: '💬',
  direct: '👋',
  public: '📣',
  comments: '💭',
  photos: '📷',
  videos: '🎬',
  files: '📂',
  audio: '🎧',
  links: '🔗',
  voice: '🎙️',
  pins: '📌',
  messages: '💬',
  search: '🔎',
};

export const groupOf = (kind: EmptyKind): CopyGroup => (kind === 'chat' || kind === 'direct' || kind === 'search' ? kind : 'section');

/** The scenes a kind can play: every kind has the seven, photos also the camera. */
export const scenesOf = (kind: EmptyKind): Scene[] => SCENES.filter((s) => s !== 'camera' || kind === 'photos');

export type EmptyCopy = Dictionary['emptyState'];

/** The dictionary's entry of a kind: the default pair first, then its alternates. */
type KindEntry = EmptyCopy[EmptyKind] & Partial<Record<`alt${1 | 2 | 3}${'Title' | 'Hint'}`, string>>;

/** The default pair followed by the alternates. */
export function copyCandidates(copy: EmptyCopy, kind: EmptyKind): Pair[] {
  const entry: KindEntry = copy[kind];
  const pairs: Pair[] = [[entry.title, entry.hint]];
  for (const n of [1, 2, 3] as const) {
    const title = entry[`alt${n}Title`];
    const hint = entry[`alt${n}Hint`];
    if (title && hint) pairs.push([title, hint]);
  }
  return pairs;
}

const lastTitles = new Map<string, string>();

/** Forgets the titles shown last (tests). */
export function resetShownTitles(): void {
  lastTitles.clear();
}

/** Draws a title and hint, never the title shown last for this language and kind when another exists. */
export function chooseCopy(copy: EmptyCopy, language: string, kind: EmptyKind, random: number): Pair {
  const key = `${language}:${kind}`;
  const all = copyCandidates(copy, kind);
  const last = lastTitles.get(key);
  const rest = all.filter((pair) => pair[0] !== last);
  const pool = rest.length > 0 ? rest : all;
  const pick = pool[Math.min(pool.length - 1, Math.floor(random * pool.length))];
  lastTitles.set(key, pick[0]);
  return pick;
}

/** A scene of the kind other than the one played last. */
export function chooseScene(kind: EmptyKind, last: Scene | null, random: number): Scene {
  const pool = scenesOf(kind).filter((s) => s !== last);
  return pool[Math.min(pool.length - 1, Math.floor(random * pool.length))];
}

type LineScene = Exclude<Scene, 'loading' | 'sleep'>;
type KindLines = EmptyCopy['loading'];
const KINDS_WITH_OWN_LINES = ['chat', 'direct', 'public', 'photos', 'search'] as const;
type OwnLinesKind = (typeof KINDS_WITH_OWN_LINES)[number];
const hasOwnLines = (kind: EmptyKind): kind is OwnLinesKind => (KINDS_WITH_OWN_LINES as readonly string[]).includes(kind);

/** The two lines of a scene; "loading" and "sleep" take the kind's own lines where there are some. */
export function sceneLines(copy: EmptyCopy, kind: EmptyKind, scene: Scene): Pair {
  if (scene === 'loading' || scene === 'sleep') {
    const own: OwnLinesKind = hasOwnLines(kind) ? kind : 'chat';
    const lines: KindLines = copy[scene];
    return [lines[`${own}First`], lines[`${own}Second`]];
  }
  const s: LineScene = scene;
  return [copy.scenes[`${s}First`], copy.scenes[`${s}Second`]];
}
