// The copy of the empty panels: titles and hints per kind and language, the alternates drawn at
// random, and the two lines of each comic scene. Languages without a table fall back to English.

export const EMPTY_KINDS = ['chat', 'direct', 'public', 'comments', 'photos', 'videos', 'files', 'audio', 'links', 'voice', 'pins', 'messages', 'search'] as const;
export type EmptyKind = (typeof EMPTY_KINDS)[number];
export type CopyGroup = 'chat' | 'direct' | 'search' | 'section';
export type Pair = readonly [title: string, hint: string];
export const EMPTY_LANGUAGES = ['ru', 'en', 'uk', 'de', 'fr', 'es', 'zh', 'ja'] as const;
export type EmptyLanguage = (typeof EMPTY_LANGUAGES)[number];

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

type BaseCopy = Record<'chat' | 'chatHint' | 'direct' | 'directHint' | 'section' | 'sectionHint' | 'search' | 'searchHint', string>;

export const BASE_COPY: Record<EmptyLanguage, BaseCopy> = {
  ru: {
    chat: 'Здесь пока тихо',
    chatHint: 'Первое сообщение уже ждёт своего часа.',
    direct: 'Начало истории',
    directHint: 'Здесь появятся ваши сообщения.',
    section: 'Здесь пока пусто',
    sectionHint: 'Когда что-то появится, оно будет здесь.',
    search: 'Ничего не нашлось',
    searchHint: 'Попробуйте изменить запрос.',
  },
  en: {
    chat: 'It’s quiet in here',
    chatHint: 'The first message is waiting for its moment.',
    direct: 'The start of a story',
    directHint: 'Your messages will appear here.',
    section: 'Nothing here yet',
    sectionHint: 'When something arrives, it will appear here.',
    search: 'Nothing found',
    searchHint: 'Try a different search.',
  },
  uk: {
    chat: 'Тут поки тихо',
    chatHint: 'Перше повідомлення вже чекає на свій час.',
    direct: 'Початок історії',
    directHint: 'Тут з’являться ваші повідомлення.',
    section: 'Тут поки порожньо',
    sectionHint: 'Коли щось з’явиться, воно буде тут.',
    search: 'Нічого не знайдено',
    searchHint: 'Спробуйте змінити запит.',
  },
  de: {
    chat: 'Hier ist es noch still',
    chatHint: 'Die erste Nachricht wartet auf ihren Moment.',
    direct: 'Der Anfang einer Geschichte',
    directHint: 'Hier erscheinen eure Nachrichten.',
    section: 'Hier ist noch nichts',
    sectionHint: 'Sobald etwas kommt, erscheint es hier.',
    search: 'Nichts gefunden',
    searchHint: 'Versuche eine andere Suche.',
  },
  fr: {
    chat: 'C’est calme ici',
    chatHint: 'Le premier message attend son heure.',
    direct: 'Le début d’une histoire',
    directHint: 'Vos messages apparaîtront ici.',
    section: 'Rien ici pour l’instant',
    sectionHint: 'Dès que quelque chose arrive, ce sera ici.',
    search: 'Aucun résultat',
    searchHint: 'Essayez une autre recherche.',
  },
  es: {
    chat: 'Aquí hay silencio',
    chatHint: 'El primer mensaje espera su momento.',
    direct: 'El comienzo de una historia',
    directHint: 'Aquí aparecerán vuestros mensajes.',
    section: 'Aún no hay nada',
    sectionHint: 'Cuando llegue algo, aparecerá aquí.',
    search: 'No se encontró nada',
    searchHint: 'Prueba con otra búsqueda.',
  },
  zh: {
    chat: '这里还很安静',
    chatHint: '第一条消息正在等待它的时刻。',
    direct: '故事的开始',
    directHint: '你们的消息会出现在这里。',
    section: '这里还什么都没有',
    sectionHint: '有内容时会显示在这里。',
    search: '没有找到结果',
    searchHint: '换个关键词试试。',
  },
  ja: {
    chat: 'ここはまだ静かです',
    chatHint: '最初のメッセージが出番を待っています。',
    direct: '物語のはじまり',
    directHint: 'ここにメッセージが表示されます。',
    section: 'まだ何もありません',
    sectionHint: '何か届いたら、ここに表示されます。',
    search: '見つかりませんでした',
    searchHint: '別のキーワードで検索してください。',
  },
};

type SectionKind = Exclude<EmptyKind, 'chat' | 'direct' | 'search'>;

export const KIND_COPY: Record<'ru' | 'en', Record<SectionKind, Pair>> = {
  ru: {
    public: ['Постов пока нет', 'Первый пост появится здесь.'],
    comments: ['Комментариев пока нет', 'Начните обсуждение первым.'],
    photos: ['Фотографий пока нет', 'Присланные фото соберутся здесь.'],
    videos: ['Видео пока нет', 'Присланные видео соберутся здесь.'],
    files: ['Файлов пока нет', 'Присланные файлы соберутся здесь.'],
    audio: ['Аудио пока нет', 'Присланная музыка соберётся здесь.'],
    links: ['Ссылок пока нет', 'Ссылки из сообщений соберутся здесь.'],
    voice: ['Голосовых пока нет', 'Голосовые сообщения соберутся здесь.'],
    pins: ['Закреплённых пока нет', 'Закрепите важное сообщение, и оно будет здесь.'],
    messages: ['Сообщений пока нет', 'Когда они появятся, они будут здесь.'],
  },
  en: {
    public: ['No posts yet', 'The first post will appear here.'],
    comments: ['No comments yet', 'Be the first to start the discussion.'],
    photos: ['No photos yet', 'Shared photos will gather here.'],
    videos: ['No videos yet', 'Shared videos will gather here.'],
    files: ['No files yet', 'Shared files will gather here.'],
    audio: ['No audio yet', 'Shared music will gather here.'],
    links: ['No links yet', 'Links from messages will gather here.'],
    voice: ['No voice messages yet', 'Voice messages will gather here.'],
    pins: ['Nothing pinned yet', 'Pin an important message and it will be here.'],
    messages: ['No messages yet', 'When they arrive, they will be here.'],
  },
};

export const KIND_ALTERNATES: Record<'ru' | 'en', Record<EmptyKind, Pair[]>> = {
  ru: {
    chat: [
      ['Тишина в эфире', 'Напишите что-нибудь, и разговор начнётся.'],
      ['Пустая страница', 'Самое время для первого слова.'],
      ['Ни звука', 'Кажется, все ждут, кто начнёт.'],
    ],
    direct: [
      ['Скажите «привет»', 'С этого начинается любая дружба.'],
      ['Чистый лист', 'Ваша переписка начнётся здесь.'],
      ['Пока ни слова', 'Первое сообщение за вами.'],
    ],
    public: [
      ['Лента ждёт', 'Скоро здесь будет о чём почитать.'],
      ['Тишина в канале', 'Авторы ещё готовят первый пост.'],
    ],
    comments: [
      ['Обсуждение не началось', 'Ваш комментарий может стать первым.'],
      ['Пока без мнений', 'Поделитесь своим.'],
    ],
    photos: [
      ['Альбом пуст', 'Пришлите фото, и оно окажется здесь.'],
      ['Ни одного кадра', 'Самое время что-нибудь снять.'],
    ],
    videos: [
      ['Кинозал пуст', 'Видео из переписки появятся здесь.'],
      ['Плёнка не тронута', 'Пришлите первое видео.'],
    ],
    files: [
      ['Папка пуста', 'Документы из переписки появятся здесь.'],
      ['Ни одного файла', 'Поделитесь чем-нибудь полезным.'],
    ],
    audio: [
      ['Плейлист пуст', 'Треки из переписки появятся здесь.'],
      ['Тишина в наушниках', 'Пришлите что-нибудь послушать.'],
    ],
    links: [
      ['Ни одной ссылки', 'Полезные адреса соберутся здесь.'],
      ['Закладок нет', 'Поделитесь интересной ссылкой.'],
    ],
    voice: [
      ['Микрофон скучает', 'Запишите первое голосовое.'],
      ['Ни одного голоса', 'Голосовые появятся здесь.'],
    ],
    pins: [
      ['Доска пуста', 'Закреплённые сообщения появятся здесь.'],
      ['Кнопки не заняты', 'Закрепите то, что нельзя потерять.'],
    ],
    messages: [
      ['Пусто', 'Сообщения появятся здесь.'],
      ['Ни строчки', 'Здесь пока нечего читать.'],
    ],
    search: [
      ['Мимо', 'Попробуйте другие слова.'],
      ['Поиск не удался', 'Проверьте написание или сократите запрос.'],
      ['Ничего похожего', 'Может быть, иначе сформулировать?'],
    ],
  },
  en: {
    chat: [
      ['Radio silence', 'Write something and the conversation begins.'],
      ['A blank page', 'The perfect time for a first word.'],
      ['Not a sound', 'Everyone seems to be waiting for someone to start.'],
    ],
    direct: [
      ['Say hello', 'Every friendship starts this way.'],
      ['A clean slate', 'Your conversation will begin here.'],
      ['Not a word yet', 'The first message is yours.'],
    ],
    public: [
      ['The feed is waiting', 'Soon there will be something to read.'],
      ['A quiet channel', 'The authors are still preparing the first post.'],
    ],
    comments: [
      ['No discussion yet', 'Your comment could be the first.'],
      ['No opinions yet', 'Share yours.'],
    ],
    photos: [
      ['The album is empty', 'Send a photo and it will land here.'],
      ['Not a single shot', 'A good time to take one.'],
    ],
    videos: [
      ['The cinema is empty', 'Videos from the chat will appear here.'],
      ['Untouched film', 'Send the first video.'],
    ],
    files: [
      ['The folder is empty', 'Documents from the chat will appear here.'],
      ['Not a single file', 'Share something useful.'],
    ],
    audio: [
      ['The playlist is empty', 'Tracks from the chat will appear here.'],
      ['Silent headphones', 'Send something to listen to.'],
    ],
    links: [
      ['Not a single link', 'Useful addresses will gather here.'],
      ['No bookmarks', 'Share an interesting link.'],
    ],
    voice: [
      ['The microphone is bored', 'Record the first voice message.'],
      ['Not a single voice', 'Voice messages will appear here.'],
    ],
    pins: [
      ['The board is empty', 'Pinned messages will appear here.'],
      ['No pins in use', 'Pin what must not get lost.'],
    ],
    messages: [
      ['Empty', 'Messages will appear here.'],
      ['Not a line', 'Nothing to read here yet.'],
    ],
    search: [
      ['A miss', 'Try other words.'],
      ['The search came up empty', 'Check the spelling or shorten the query.'],
      ['Nothing like it', 'Maybe put it another way?'],
    ],
  },
};

type OtherLanguage = Exclude<EmptyLanguage, 'ru' | 'en'>;

export const GROUP_ALTERNATES: Record<OtherLanguage, Record<CopyGroup, Pair[]>> = {
  uk: {
    chat: [['Тиша в ефірі', 'Напишіть щось, і розмова почнеться.'], ['Чиста сторінка', 'Саме час для першого слова.']],
    direct: [['Скажіть «привіт»', 'З цього починається будь-яка дружба.'], ['Поки ні слова', 'Перше повідомлення за вами.']],
    section: [['Порожньо', 'Незабаром тут щось з’явиться.'], ['Ще нічого немає', 'Зазирніть сюди пізніше.']],
    search: [['Повз', 'Спробуйте інші слова.'], ['Нічого схожого', 'Можливо, сформулювати інакше?']],
  },
  de: {
    chat: [['Funkstille', 'Schreib etwas, und das Gespräch beginnt.'], ['Ein leeres Blatt', 'Die beste Zeit für ein erstes Wort.']],
    direct: [['Sag Hallo', 'So beginnt jede Freundschaft.'], ['Noch kein Wort', 'Die erste Nachricht gehört dir.']],
    section: [['Leer', 'Bald taucht hier etwas auf.'], ['Noch nichts da', 'Schau später wieder vorbei.']],
    search: [['Daneben', 'Versuche andere Wörter.'], ['Nichts Ähnliches', 'Vielleicht anders formulieren?']],
  },
  fr: {
    chat: [['Silence radio', 'Écrivez quelque chose et la conversation commence.'], ['Une page blanche', 'Le moment idéal pour un premier mot.']],
    direct: [['Dites bonjour', 'C’est ainsi que commence toute amitié.'], ['Pas encore un mot', 'Le premier message est à vous.']],
    section: [['Vide', 'Quelque chose apparaîtra bientôt ici.'], ['Rien pour le moment', 'Revenez plus tard.']],
    search: [['Raté', 'Essayez d’autres mots.'], ['Rien de semblable', 'Peut-être autrement formulé ?']],
  },
  es: {
    chat: [['Silencio de radio', 'Escribe algo y empezará la conversación.'], ['Una página en blanco', 'El momento perfecto para una primera palabra.']],
    direct: [['Di hola', 'Así empieza toda amistad.'], ['Ni una palabra aún', 'El primer mensaje es tuyo.']],
    section: [['Vacío', 'Pronto aparecerá algo aquí.'], ['Todavía nada', 'Vuelve más tarde.']],
    search: [['Fallo', 'Prueba con otras palabras.'], ['Nada parecido', '¿Quizá de otra forma?']],
  },
  zh: {
    chat: [['一片寂静', '写点什么，对话就开始了。'], ['一张白纸', '正是说第一句话的好时候。']],
    direct: [['打个招呼吧', '每段友谊都是这样开始的。'], ['还没有一句话', '第一条消息由你来发。']],
    section: [['空空如也', '很快这里就会有内容。'], ['暂时什么都没有', '稍后再来看看吧。']],
    search: [['没找到', '试试其他关键词。'], ['没有相似的内容', '换个说法试试？']],
  },
  ja: {
    chat: [['静まり返っています', '何か書けば会話が始まります。'], ['白紙のページ', '最初のひと言にぴったりの時です。']],
    direct: [['あいさつしよう', 'どんな友情もここから始まります。'], ['まだ一言もありません', '最初のメッセージはあなたから。']],
    section: [['空っぽです', 'もうすぐ何か現れます。'], ['まだ何もありません', 'また後で見に来てください。']],
    search: [['見つかりません', '別の言葉を試してください。'], ['似たものもありません', '言い方を変えてみては？']],
  },
};

type SceneLines = { play: string; skip: string; lines: Record<Scene, Pair> };

export const SCENE_LINES: Record<EmptyLanguage, SceneLines> = {
  ru: {
    play: 'Оживить эмодзи',
    skip: 'Пропустить',
    lines: {
      broken: ['ТЫ ВСЁ СЛОМАЛ', 'Я сейчас всё починю 🔧'],
      escape: ['Эмодзи решил сбежать', 'Ладно, вернулся. Здесь уютнее.'],
      sleep: ['Тс-с, все спят', 'Разбудите, когда будет что почитать.'],
      loading: ['Загружаем сообщения…', 'Загрузилось ровно ничего.'],
      peek: ['Кто здесь?', 'А, это вы. Пишите, не стесняйтесь.'],
      dance: ['Пока пусто — можно потанцевать', 'Ну всё, размялись.'],
      magic: ['Сейчас будет фокус', 'Сообщения не появились. Фокус не удался.'],
      camera: ['Улыбочку!', 'Снимок не получился: кадр пустой.'],
    },
  },
  en: {
    play: 'Animate emoji',
    skip: 'Skip',
    lines: {
      broken: ['YOU BROKE EVERYTHING', 'I’ll fix it right now 🔧'],
      escape: ['The emoji decided to run away', 'Fine, it’s back. It’s cosier here.'],
      sleep: ['Shh, everyone is asleep', 'Wake us when there is something to read.'],
      loading: ['Loading messages…', 'Loaded exactly nothing.'],
      peek: ['Who’s there?', 'Oh, it’s you. Go ahead and write.'],
      dance: ['Nothing here, so let’s dance', 'All right, warmed up.'],
      magic: ['Watch this trick', 'No messages appeared. The trick failed.'],
      camera: ['Say cheese!', 'The photo didn’t work out: an empty frame.'],
    },
  },
  uk: {
    play: 'Оживити емодзі',
    skip: 'Пропустити',
    lines: {
      broken: ['ТИ ВСЕ ЗЛАМАВ', 'Я зараз усе полагоджу 🔧'],
      escape: ['Емодзі вирішив утекти', 'Гаразд, повернувся. Тут затишніше.'],
      sleep: ['Тс-с, усі сплять', 'Розбудіть, коли буде що почитати.'],
      loading: ['Завантажуємо повідомлення…', 'Завантажилося рівно нічого.'],
      peek: ['Хто тут?', 'А, це ви. Пишіть, не соромтеся.'],
      dance: ['Поки порожньо — можна потанцювати', 'Усе, розім’ялися.'],
      magic: ['Зараз буде фокус', 'Повідомлення не з’явилися. Фокус не вдався.'],
      camera: ['Усміхніться!', 'Знімок не вийшов: кадр порожній.'],
    },
  },
  de: {
    play: 'Emoji beleben',
    skip: 'Überspringen',
    lines: {
      broken: ['DU HAST ALLES KAPUTT GEMACHT', 'Ich repariere das sofort 🔧'],
      escape: ['Das Emoji will abhauen', 'Na gut, es ist zurück. Hier ist es gemütlicher.'],
      sleep: ['Pst, alle schlafen', 'Weck uns, wenn es etwas zu lesen gibt.'],
      loading: ['Nachrichten werden geladen…', 'Geladen wurde genau nichts.'],
      peek: ['Wer ist da?', 'Ach, du bist es. Schreib ruhig.'],
      dance: ['Noch leer – Zeit zum Tanzen', 'So, aufgewärmt.'],
      magic: ['Gleich kommt ein Zaubertrick', 'Keine Nachrichten erschienen. Trick misslungen.'],
      camera: ['Bitte lächeln!', 'Das Foto ist nichts geworden: leeres Bild.'],
    },
  },
  fr: {
    play: 'Animer l’emoji',
    skip: 'Passer',
    lines: {
      broken: ['TU AS TOUT CASSÉ', 'Je répare tout de suite 🔧'],
      escape: ['L’emoji a voulu s’enfuir', 'Bon, il est revenu. C’est plus douillet ici.'],
      sleep: ['Chut, tout le monde dort', 'Réveillez-nous quand il y aura à lire.'],
      loading: ['Chargement des messages…', 'Rien du tout n’a été chargé.'],
      peek: ['Qui est là ?', 'Ah, c’est vous. Écrivez donc.'],
      dance: ['C’est vide, alors dansons', 'Voilà, on s’est échauffés.'],
      magic: ['Attention, un tour de magie', 'Aucun message n’est apparu. Tour raté.'],
      camera: ['Souriez !', 'La photo est ratée : cadre vide.'],
    },
  },
  es: {
    play: 'Animar el emoji',
    skip: 'Omitir',
    lines: {
      broken: ['LO ROMPISTE TODO', 'Ahora mismo lo arreglo 🔧'],
      escape: ['El emoji decidió escaparse', 'Vale, volvió. Aquí se está mejor.'],
      sleep: ['Shh, todos duermen', 'Despiértanos cuando haya algo que leer.'],
      loading: ['Cargando mensajes…', 'Se cargó exactamente nada.'],
      peek: ['¿Quién anda ahí?', 'Ah, eres tú. Escribe sin miedo.'],
      dance: ['Está vacío, así que a bailar', 'Listo, ya calentamos.'],
      magic: ['Atención, un truco de magia', 'No apareció ningún mensaje. Truco fallido.'],
      camera: ['¡Sonríe!', 'La foto salió mal: encuadre vacío.'],
    },
  },
  zh: {
    play: '让表情动起来',
    skip: '跳过',
    lines: {
      broken: ['你把一切都弄坏了', '我马上修好 🔧'],
      escape: ['表情决定逃跑', '好吧，它回来了。这里更舒服。'],
      sleep: ['嘘，大家都睡了', '有内容可看时再叫醒我们。'],
      loading: ['正在加载消息…', '什么都没加载到。'],
      peek: ['谁在那儿？', '哦，是你。尽管写吧。'],
      dance: ['空着也是空着，跳个舞吧', '好了，热身完毕。'],
      magic: ['看我变个魔术', '消息没有出现。魔术失败了。'],
      camera: ['笑一个！', '照片没拍好：画面是空的。'],
    },
  },
  ja: {
    play: '絵文字を動かす',
    skip: 'スキップ',
    lines: {
      broken: ['ぜんぶ壊しちゃった', 'すぐに直します 🔧'],
      escape: ['絵文字が逃げ出しました', '戻ってきました。ここの方が居心地がいいようです。'],
      sleep: ['しーっ、みんな寝ています', '読むものができたら起こしてください。'],
      loading: ['メッセージを読み込み中…', '何も読み込まれませんでした。'],
      peek: ['誰かいますか？', 'あ、あなたでしたか。どうぞ書いてください。'],
      dance: ['空っぽなので踊りましょう', 'はい、準備運動おしまい。'],
      magic: ['手品をお見せします', 'メッセージは現れませんでした。手品は失敗です。'],
      camera: ['はい、チーズ！', '写真は失敗：何も写っていません。'],
    },
  },
};

type LoadingSleep = readonly [loading1: string, loading2: string, sleep1: string, sleep2: string];

export const KIND_LOADING_SLEEP: Record<'ru' | 'en', Partial<Record<EmptyKind, LoadingSleep>> & { chat: LoadingSleep }> = {
  ru: {
    chat: ['Загружаем сообщения…', 'Загрузилось ровно ничего.', 'Тс-с, чат спит', 'Разбудите его первым сообщением.'],
    direct: ['Ищем вашу переписку…', 'Её пока нет. Начните первым.', 'Собеседник задремал', 'Напишите, и он проснётся.'],
    public: ['Загружаем посты…', 'Авторы ещё пишут.', 'Канал дремлет', 'Первый пост его разбудит.'],
    photos: ['Проявляем фотографии…', 'Проявлять оказалось нечего.', 'Фотоаппарат спит', 'Пришлите снимок, и он проснётся.'],
    search: ['Ищем изо всех сил…', 'Не нашли даже намёка.', 'Поиск устал и прилёг', 'Попробуйте другой запрос.'],
  },
  en: {
    chat: ['Loading messages…', 'Loaded exactly nothing.', 'Shh, the chat is asleep', 'Wake it with the first message.'],
    direct: ['Looking for your conversation…', 'There is none yet. Start it.', 'Your friend dozed off', 'Write and they will wake up.'],
    public: ['Loading posts…', 'The authors are still writing.', 'The channel is napping', 'The first post will wake it.'],
    photos: ['Developing the photos…', 'There was nothing to develop.', 'The camera is asleep', 'Send a picture to wake it.'],
    search: ['Searching as hard as we can…', 'Not even a hint found.', 'The search got tired and lay down', 'Try another query.'],
  },
};

export const OTHER_LOADING_SLEEP: Record<OtherLanguage, readonly [Pair, Pair]> = {
  uk: [['Завантажуємо…', 'Завантажилося рівно нічого.'], ['Тс-с, усі сплять', 'Розбудіть першим повідомленням.']],
  de: [['Wird geladen…', 'Geladen wurde genau nichts.'], ['Pst, hier schläft alles', 'Weck es mit der ersten Nachricht.']],
  fr: [['Chargement…', 'Rien du tout n’a été chargé.'], ['Chut, tout dort ici', 'Réveillez-le avec un premier message.']],
  es: [['Cargando…', 'Se cargó exactamente nada.'], ['Shh, aquí todo duerme', 'Despiértalo con el primer mensaje.']],
  zh: [['加载中…', '什么都没加载到。'], ['嘘，这里都睡着了', '用第一条消息叫醒它。']],
  ja: [['読み込み中…', '何も読み込まれませんでした。'], ['しーっ、ここはお休み中', '最初のメッセージで起こしてください。']],
};

const known = (language: string): language is EmptyLanguage => (EMPTY_LANGUAGES as readonly string[]).includes(language);
const tableLanguage = (language: string): EmptyLanguage => (known(language) ? language : 'en');

/** The default pair followed by the alternates, in the language (English for unknown ones). */
export function copyCandidates(language: string, kind: EmptyKind): Pair[] {
  const lang = tableLanguage(language);
  const group = groupOf(kind);
  const base = BASE_COPY[lang];
  const basePair: Pair = [base[group], base[`${group}Hint`]];
  if (lang === 'ru' || lang === 'en') {
    const specific = group === 'section' ? KIND_COPY[lang][kind as SectionKind] : undefined;
    return [specific ?? basePair, ...KIND_ALTERNATES[lang][kind]];
  }
  return [basePair, ...GROUP_ALTERNATES[lang][group]];
}

const lastTitles = new Map<string, string>();

/** Forgets the titles shown last (tests). */
export function resetShownTitles(): void {
  lastTitles.clear();
}

/** Draws a title and hint, never the title shown last for this language and kind when another exists. */
export function chooseCopy(language: string, kind: EmptyKind, random: number): Pair {
  const key = `${language}:${kind}`;
  const all = copyCandidates(language, kind);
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

export function sceneButtons(language: string): { play: string; skip: string } {
  const { play, skip } = SCENE_LINES[tableLanguage(language)];
  return { play, skip };
}

/** The two lines of a scene; "loading" and "sleep" take the kind's own lines where there are some. */
export function sceneLines(language: string, kind: EmptyKind, scene: Scene): Pair {
  const lang = tableLanguage(language);
  if (scene === 'loading' || scene === 'sleep') {
    if (lang === 'ru' || lang === 'en') {
      const row = KIND_LOADING_SLEEP[lang][kind] ?? KIND_LOADING_SLEEP[lang].chat;
      return scene === 'loading' ? [row[0], row[1]] : [row[2], row[3]];
    }
    return OTHER_LOADING_SLEEP[lang][scene === 'loading' ? 0 : 1];
  }
  return SCENE_LINES[lang].lines[scene];
}
