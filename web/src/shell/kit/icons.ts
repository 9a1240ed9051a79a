// The icon set: 81 names over monochrome drawings on a 24-unit grid (strokes in the mask colour),
// kept inline as data addresses so they work offline and under the page's content policy.

const STROKE = 'fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"';

function drawing(paths: string, viewBox = '0 0 24 24', attributes = STROKE): string {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="${viewBox}" ${attributes}><path d="${paths}"/></svg>`;
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

const CIRCLE = 'M12 22a10 10 0 1 0 0-20 10 10 0 0 0 0 20z';
const PERSON = 'M15 21v-2a4 4 0 0 0-4-4H6a4 4 0 0 0-4 4v2M8.5 11a4 4 0 1 0 0-8 4 4 0 0 0 0 8z';
const SPEAKER_CONE = 'M11 5 6 9H2v6h4l5 4z';

// Drawings used under more than one name.
const CLIP = drawing('M21.4 11.1l-9.2 9.2a6 6 0 0 1-8.5-8.5l9.2-9.2a4 4 0 0 1 5.7 5.7l-9.2 9.2a2 2 0 0 1-2.8-2.8l8.5-8.5');
const PICTURE = drawing('M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2zM8.5 10a1.5 1.5 0 1 0 0-3 1.5 1.5 0 0 0 0 3zM21 15l-5-5L5 21');
const PEOPLE = drawing('M17 21v-2a4 4 0 0 0-4-4H5a4 4 0 0 0-4 4v2M9 11a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM23 21v-2a4 4 0 0 0-3-3.9M16 3.1a4 4 0 0 1 0 7.8');
const GLOBE = drawing(`${CIRCLE}M2 12h20M12 2a15 15 0 0 1 4 10 15 15 0 0 1-4 10 15 15 0 0 1-4-10 15 15 0 0 1 4-10z`);
const BELL = drawing('M18 8a6 6 0 0 0-12 0c0 7-3 9-3 9h18s-3-2-3-9M13.7 21a2 2 0 0 1-3.4 0');
const CROSS_CIRCLE = drawing(`${CIRCLE}M15 9l-6 6M9 9l6 6`);
const TIMES = drawing('M6 6l12 12M18 6 6 18');
const ROBOT = drawing('M12 8V4H8M5 8h14a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-8a2 2 0 0 1 2-2zM9 13v2M15 13v2M1 13v2M23 13v2');

export const ICONS = {
  send: drawing('M22 2 11 13M22 2l-7 20-4-9-9-4z'),
  edit: drawing('M12 20h9M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4z'),
  trash: drawing('M3 6h18M8 6V4h8v2M19 6l-1 14H6L5 6M10 11v6M14 11v6'),
  search: drawing('M11 18a7 7 0 1 1 0-14 7 7 0 0 1 0 14zM21 21l-4.4-4.4'),
  settings: drawing('M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 0 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 0 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 0 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 0 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z'),
  audio: drawing('M2 10v4M6 6v12M10 3v18M14 8v8M18 5v14M22 10v4'),
  call: drawing('M22 16.9v3a2 2 0 0 1-2.2 2 19.8 19.8 0 0 1-8.6-3.1 19.5 19.5 0 0 1-6-6A19.8 19.8 0 0 1 2.1 4.2 2 2 0 0 1 4.1 2h3a2 2 0 0 1 2 1.7c.1 1 .4 1.9.7 2.8a2 2 0 0 1-.5 2.1L8 9.9a16 16 0 0 0 6 6l1.3-1.3a2 2 0 0 1 2.1-.4c.9.3 1.8.6 2.8.7a2 2 0 0 1 1.7 2z'),
  clip: CLIP,
  emoji: drawing(`${CIRCLE}M8 14s1.5 2 4 2 4-2 4-2M9 9h.01M15 9h.01`),
  'gif-square': drawing('M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2zM10 9H8a1 1 0 0 0-1 1v4a1 1 0 0 0 1 1h2v-3H9M13 9v6M16 15V9h2.5M16 12h2'),
  profile: PICTURE,
  friends: PEOPLE,
  hashtag: drawing('M4 9h16M4 15h16M10 3 8 21M16 3l-2 18'),
  megaphone: drawing('M3 10v4h3l10 5V5L6 10H3zM6 14l1 6h3l-1-5M19 9a3 3 0 0 1 0 6'),
  headphones: drawing('M3 18v-6a9 9 0 0 1 18 0v6M21 19a2 2 0 0 1-2 2h-1a2 2 0 0 1-2-2v-3a2 2 0 0 1 2-2h3zM3 19a2 2 0 0 0 2 2h1a2 2 0 0 0 2-2v-3a2 2 0 0 0-2-2H3z'),
  language: GLOBE,
  microphone: drawing('M12 2a3 3 0 0 0-3 3v7a3 3 0 0 0 6 0V5a3 3 0 0 0-3-3zM19 10v2a7 7 0 0 1-14 0v-2M12 19v3M8 22h8'),
  'microphone-slash': drawing('M2 2l20 20M9 9v3a3 3 0 0 0 5.1 2.1M15 9.3V5a3 3 0 0 0-5.9-.6M17 16.9A7 7 0 0 1 5 12v-2M19 10v2c0 .8-.1 1.5-.4 2.2M12 19v3M8 22h8'),
  notifications: BELL,
  'phone-cross': drawing('M5 4h3l2 5-2.5 1.5a11 11 0 0 0 5 5L14 13l5 2v3a2 2 0 0 1-2 2A15 15 0 0 1 3 6a2 2 0 0 1 2-2zM15 3l6 6M21 3l-6 6'),
  plus: drawing('M12 5v14M5 12h14'),
  theme: drawing('M21 12.8A9 9 0 1 1 11.2 3a7 7 0 0 0 9.8 9.8z'),
  video: drawing('M23 7l-7 5 7 5zM3 5h11a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H3a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2z'),
  'video-camera-alt': drawing('M4 4h16a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2zM10 9l5 3-5 3z'),
  camera: drawing('M23 19a2 2 0 0 1-2 2H3a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h4l2-3h6l2 3h4a2 2 0 0 1 2 2zM12 17a4 4 0 1 0 0-8 4 4 0 0 0 0 8z'),
  'camera-rotate': drawing('M3 7h3l2-3h8l2 3h3a1 1 0 0 1 1 1v11a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1V8a1 1 0 0 1 1-1zM15.5 11.5A3.5 3.5 0 0 0 9 12M8.5 14.5A3.5 3.5 0 0 0 15 14M9 9.5V12h2.5M15 16.5V14h-2.5'),
  screen: drawing('M4 3h16a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2zM8 21h8M12 17v4'),
  volume: drawing(`${SPEAKER_CONE}M15.5 8.5a5 5 0 0 1 0 7M19 5a10 10 0 0 1 0 14`),
  prime: drawing('M3 8l4.5 4L12 5l4.5 7L21 8l-2 10H5zM5 21h14'),
  role: drawing('M20.6 13.4l-7.2 7.2a2 2 0 0 1-2.8 0L2 12V2h10l8.6 8.6a2 2 0 0 1 0 2.8zM7 7h.01'),
  back: drawing('M19 12H5M12 19l-7-7 7-7'),
  'chevron-down': drawing('M6 9l6 6 6-6'),
  refresh: drawing('M20 11a8 8 0 1 0-2.3 5.7M20 4v7h-7'),
  security: drawing('M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z'),
  lock: drawing('M5 11h14a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-7a2 2 0 0 1 2-2zM7 11V7a5 5 0 0 1 10 0v4'),
  clone: drawing('M11 9h9a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2h-9a2 2 0 0 1-2-2v-9a2 2 0 0 1 2-2zM5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1'),
  upload: drawing('M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4M17 8l-5-5-5 5M12 3v12'),
  messages: drawing('M21 15a2 2 0 0 1-2 2H7l-4 4V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2zM7 8h10M7 12h6'),
  'user-add': drawing(`${PERSON}M20 8v6M23 11h-6`),
  'remove-user': drawing(`${PERSON}M23 11h-6`),
  'user-blocked': drawing(`${PERSON}M19.5 19a3.5 3.5 0 1 0 0-7 3.5 3.5 0 0 0 0 7zM17 18l5-5`),
  check: drawing('M5 12.5l4.5 4.5L19 7.5'),
  cross: CROSS_CIRCLE,
  'menu-dots': drawing('M12 13a1 1 0 1 0 0-2 1 1 0 0 0 0 2zM19 13a1 1 0 1 0 0-2 1 1 0 0 0 0 2zM5 13a1 1 0 1 0 0-2 1 1 0 0 0 0 2z'),
  'music-alt': drawing('M9 18V5l12-2v13M9 18a3 3 0 1 1-6 0 3 3 0 0 1 6 0zM21 16a3 3 0 1 1-6 0 3 3 0 0 1 6 0z'),
  minimize: drawing('M5 12h14'),
  maximize: drawing('M5 5h14v14H5z'),
  restore: drawing('M8 8h11v11H8zM5 16V5h11'),
  close: TIMES,
  times: TIMES,
  'comment-alt': drawing('M6 4h12a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H9l-5 4V6a2 2 0 0 1 2-2zM8 9h8M8 13h5'),
  reply: drawing('M9 17l-5-5 5-5M20 18v-2a4 4 0 0 0-4-4H4'),
  download: drawing('M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4M7 10l5 5 5-5M12 15V3'),
  database: drawing('M12 8c5 0 9-1.3 9-3s-4-3-9-3-9 1.3-9 3 4 3 9 3zM21 12c0 1.7-4 3-9 3s-9-1.3-9-3M3 5v14c0 1.7 4 3 9 3s9-1.3 9-3V5'),
  activity: drawing('M22 12h-4l-3 9L9 3l-3 9H2'),
  'clock-five': drawing(`${CIRCLE}M12 6v6l3 4`),
  eye: drawing('M1 12s4-8 11-8 11 8 11 8-4 8-11 8-11-8-11-8zM12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6z'),
  info: drawing(`${CIRCLE}M12 16v-4M12 8h.01`),
  bookmark: drawing('M19 21l-7-5-7 5V5a2 2 0 0 1 2-2h10a2 2 0 0 1 2 2z'),
  pin: drawing('M12 17v5M9 3h6l-1 7 4 3v2H6v-2l4-3z'),
  palette: drawing('M12 22a10 10 0 1 1 10-10c0 2.8-2.2 4-4 4h-2a2 2 0 0 0-1.5 3.3A1.7 1.7 0 0 1 12 22zM7.5 11h.01M10 7h.01M15 7h.01M17.5 11h.01'),
  speaker: drawing('M6 2h12a2 2 0 0 1 2 2v16a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2zM12 18a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM12 6h.01'),
  paperclip: CLIP,
  play: drawing('M6 4l14 8-14 8z'),
  pause: drawing('M6 4h4v16H6zM14 4h4v16h-4z'),
  'volume-mute': drawing(`${SPEAKER_CONE}M23 9l-6 6M17 9l6 6`),
  newspaper: drawing('M4 22h16a2 2 0 0 0 2-2V4a2 2 0 0 0-2-2H8a2 2 0 0 0-2 2v16a2 2 0 0 1-2 2zm0 0a2 2 0 0 1-2-2v-9h4M18 14h-8M15 18h-5M10 6h8v4h-8z'),
  group: drawing('M12 11a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM6 20v-1a4 4 0 0 1 4-4h4a4 4 0 0 1 4 4v1M5 11a2.5 2.5 0 1 1 0-5M19 11a2.5 2.5 0 1 0 0-5M2 18v-.5A3 3 0 0 1 4 15M22 18v-.5a3 3 0 0 0-2-2.5'),
  world: GLOBE,
  hosts: ROBOT,
  verified: drawing('M12 2l2.4 1.8 3 .1.9 2.8 2.4 1.8-.9 2.9.9 2.9-2.4 1.8-.9 2.8-3 .1L12 22l-2.4-1.8-3-.1-.9-2.8-2.4-1.8.9-2.9-.9-2.9 2.4-1.8.9-2.8 3-.1zM8.5 12l2.5 2.5 4.5-5'),
  file: CLIP,
  image: PICTURE,
  document: CLIP,
  'people-roof': PEOPLE,
  error: CROSS_CIRCLE,
  warning: BELL,
  bot: ROBOT,
  command: drawing('M18 3a3 3 0 0 0-3 3v12a3 3 0 1 0 3-3H6a3 3 0 1 0 3 3V6a3 3 0 1 0-3 3h12a3 3 0 1 0 0-6z'),
  sticker: drawing('M14 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v9zM14 21v-5a2 2 0 0 1 2-2h5M9 9h.01M15 9h.01M9 14c1.5 1 3.5 1 5 0'),
  share: drawing('M18 8a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM6 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM18 22a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM8.6 13.5l6.8 4M15.4 6.5l-6.8 4'),
  box: drawing('M21 8l-9-5-9 5v8l9 5 9-5zM3 8l9 5 9-5M12 13v8'),
} as const;

export type IconName = keyof typeof ICONS;

export function isIconName(name: string): name is IconName {
  return Object.prototype.hasOwnProperty.call(ICONS, name);
}

/** The product mark: a speech bubble with the letter T cut out of it. */
export const LOGO_DRAWING = drawing(
  'M16 2C8.3 2 2 7.8 2 15c0 3.9 1.9 7.4 4.8 9.8L5 30l6.3-3.1c1.5.4 3 .6 4.7.6 7.7 0 14-5.8 14-13S23.7 2 16 2zm-6 8h12v3h-4.5v10h-3V13H10z',
  '0 0 32 32',
  'fill="#000" fill-rule="evenodd"',
);
