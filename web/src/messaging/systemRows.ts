// What the special rows of the message list say: a system notification's icon, tint and text, and
// the greeting and emoji of a guild's member-join message, chosen from the message id so every
// viewer and every reload shows the same one.

type Json = Record<string, unknown>;

export type NotificationTint = 'purple' | 'green' | 'blue' | 'emerald' | 'grey';

export interface NotificationLook {
  /** An emoji, or the name of an icon ("settings", "notifications"). */
  icon: string;
  tint: NotificationTint;
  text: string;
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');

/** The texts are the system's own, Russian in every language; only the name fallback is translated. */
export function notificationLook(record: object, userFallback: string): NotificationLook {
  const notification = record as { type?: unknown; content?: unknown; metadata?: unknown };
  const meta = (notification.metadata && typeof notification.metadata === 'object' ? notification.metadata : {}) as Json;
  const name = str(meta.display_name) || str(meta.username) || userFallback;
  const guild = str(meta.guild_name);
  const content = str(notification.content);
  switch (notification.type) {
    case 'guild_invite': {
      const code = str(meta.invite_code);
      return { icon: '🎉', tint: 'purple', text: code ? `Приглашение в сервер ${guild}. Код: ${code}` : `Приглашение в сервер ${guild}` };
    }
    case 'user_online':
      return { icon: '🟢', tint: 'green', text: `${name} теперь в сети` };
    case 'guild_update':
      return { icon: 'settings', tint: 'blue', text: content || `Обновления сервера ${guild}` };
    case 'user_joined_guild':
      return { icon: '👋', tint: 'emerald', text: `${name} присоединился к серверу ${guild}` };
    case 'user_left_guild':
      return { icon: '👋', tint: 'grey', text: `${name} покинул сервер ${guild}` };
    default:
      return { icon: 'notifications', tint: 'grey', text: content || 'Системное уведомление' };
  }
}

export const DAY_MS = 24 * 60 * 60 * 1000;

/** Under a day old: the time of day (the message time format); older: day and short month. */
export function notificationTime(createdAt: unknown, now: number, language: string, timeOfDay: (iso: string) => string): string {
  const at = typeof createdAt === 'string' ? Date.parse(createdAt) : NaN;
  if (!Number.isFinite(at)) return '';
  if (now - at < DAY_MS) return timeOfDay(createdAt as string);
  try {
    return new Date(at).toLocaleDateString(language, { day: 'numeric', month: 'short' });
  } catch {
    return new Date(at).toLocaleDateString('en', { day: 'numeric', month: 'short' });
  }
}

// ---------------------------------------------------------------------------------------------
// Join messages

export const JOIN_PHRASES: Record<string, readonly string[]> = {
  ru: [
    '{name} присоединился к серверу',
    'Встречайте, это {name}!',
    '{name} уже здесь. Становится интереснее!',
    '{name} нашёл дорогу к нам',
    'А вот и {name}! Проходи, у нас уютно',
    '{name} зашёл на огонёк',
    '{name} врывается в чат!',
    'Сервер стал чуточку лучше: пришёл {name}',
    '{name} появился на горизонте',
    'Кто-то очень классный присоединился. Это {name}!',
    '{name} прибыл. Можно начинать веселье',
    '{name} открыл дверь на сервер',
    'Пополнение! Привет, {name}',
    '{name} теперь в нашей компании',
    'Кажется, нам кто-то нужен был. О, это {name}!',
    '{name} подключился к приключению',
    'Внимание, на сервере замечен {name}',
    '{name} нашёл секретный вход',
    'Поприветствуем {name}!',
    '{name} присоединился к нашей маленькой вселенной',
    'На сервере на одного хорошего человека больше: {name}',
    '{name} уже осматривается. Помашем?',
    'Тук-тук! Это {name}',
    '{name} зашёл и принёс с собой хорошее настроение',
    'У нас гость! Встречайте {name}',
    'Новая глава начинается с {name}',
    '{name} успешно приземлился на сервер',
    'Кажется, вечеринка стала больше: здесь {name}',
    '{name} появился как раз вовремя',
    'Здесь становится теплее: пришёл {name}',
    '{name} добавлен в состав нашей команды',
    'Легенда гласит, что однажды придёт {name}. Вот и сбылось!',
    'Сервер тихонько радуется: к нам пришёл {name}',
    'Новое лицо в чате — {name}!',
    'Дверь открылась, и вошёл {name}',
    'Место для {name} уже приготовлено',
    '{name} с нами. Передавайте привет!',
    'Кажется, это начало дружбы: привет, {name}',
    'У нас пополнение, и это {name}',
    '{name} нашёл нас среди миллионов серверов',
  ],
  en: [
    '{name} joined the server',
    'Welcome aboard, {name}!',
    'Look who found us: {name}!',
    '{name} has entered the chat',
    'A wild {name} appeared!',
    '{name} is here. Let the fun begin!',
    'Everyone say hello to {name}!',
    '{name} found the secret entrance',
    'The server just got brighter: {name} is here',
    'Knock, knock! It’s {name}',
    '{name} has joined the adventure',
    'Make some room for {name}!',
    '{name} arrived just in time',
    'A new chapter begins with {name}',
    'The party just got bigger: welcome, {name}!',
    '{name} made it!',
    'Our little universe has a new star: {name}',
    '{name} stopped by to say hello',
    'Good to have you here, {name}!',
    '{name} landed safely on the server',
  ],
  uk: [
    '{name} приєднався до сервера',
    'Вітайте, це {name}!',
    '{name} знайшов дорогу до нас',
    'Привіт, {name}! Заходь, у нас затишно',
    '{name} вже тут — буде цікаво!',
    'До пригоди приєднався {name}',
    'Сервер став яскравішим: прийшов {name}',
    'Тук-тук! Це {name}',
    'Зустрічайте нового учасника: {name}',
    '{name} з нами. Помахаємо?',
  ],
  de: [
    '{name} ist dem Server beigetreten',
    'Willkommen, {name}!',
    'Schaut mal, wer da ist: {name}!',
    '{name} ist da. Das Abenteuer beginnt!',
    'Alle begrüßen {name}!',
    '{name} hat den geheimen Eingang gefunden',
  ],
  fr: [
    '{name} a rejoint le serveur',
    'Bienvenue, {name} !',
    'Regardez qui est là : {name} !',
    '{name} rejoint l’aventure',
    'Tout le monde dit bonjour à {name} !',
    '{name} a trouvé l’entrée secrète',
  ],
  es: [
    '{name} se unió al servidor',
    '¡Bienvenido, {name}!',
    '¡Miren quién llegó: {name}!',
    '{name} se une a la aventura',
    '¡Todos saluden a {name}!',
    '{name} encontró la entrada secreta',
  ],
  zh: ['{name}加入了服务器', '欢迎{name}！', '快看，{name}来啦！', '{name}加入了这场冒险', '大家向{name}打个招呼吧！', '{name}找到了秘密入口'],
  ja: [
    '{name}がサーバーに参加しました',
    '{name}さん、ようこそ！',
    '見て、{name}さんが来たよ！',
    '{name}さんが冒険に加わりました',
    'みんなで{name}さんを迎えましょう！',
    '{name}さんが秘密の入口を発見！',
  ],
};

export const JOIN_EMOJI = ['👋', '🎉', '✨', '🥳', '🌟', '🚀', '💫', '🎈', '🌈', '🙌', '💙', '🪄'] as const;

/** The id mixed into an unsigned 32-bit value (the same on every client). */
export function joinHash(id: number): number {
  let s = id >>> 0;
  s = Math.imul(s ^ (s >>> 16), 73244475) >>> 0;
  s = Math.imul(s ^ (s >>> 16), 73244475) >>> 0;
  return (s ^ (s >>> 16)) >>> 0;
}

export interface JoinGreeting {
  before: string;
  after: string;
  emoji: string;
}

export function joinGreeting(messageId: number, language: string): JoinGreeting {
  const phrases = JOIN_PHRASES[language] ?? JOIN_PHRASES.en;
  const s = joinHash(messageId);
  const [before, after = ''] = phrases[s % phrases.length].split('{name}');
  return { before, after, emoji: JOIN_EMOJI[(s >>> 8) % JOIN_EMOJI.length] };
}

export function joinReactionLabel(language: string, pressed: boolean, emoji: string): string {
  if (language === 'ru') return `${pressed ? 'Убрать реакцию' : 'Поставить реакцию'} ${emoji}`;
  return `${pressed ? 'Remove reaction' : 'Add reaction'} ${emoji}`;
}
