// The Russian entries of the settings search, used where the active dictionary has none.
import type { SettingsSearchEntry } from './searchEntry';

export const BUILTIN_SEARCH_ENTRIES: readonly SettingsSearchEntry[] = [
  {
    "id": "bots-management",
    "sectionId": "bots",
    "title": "Боты",
    "description": "Создание ботов, токены, добавление на серверы",
    "keywords": [
      "бот",
      "боты",
      "bot",
      "автоматизация",
      "токен"
    ],
    "breadcrumb": "Пользователь -> Боты",
    "cardId": "bots-management"
  },
  {
    "id": "profile-username",
    "sectionId": "profile",
    "title": "Логин",
    "description": "Уникальное имя пользователя и ссылка профиля",
    "keywords": [
      "username",
      "login",
      "логин",
      "ссылка профиля",
      "profile url"
    ],
    "breadcrumb": "Пользователь -> Профиль -> Основное",
    "cardId": "profile-main"
  },
  {
    "id": "profile-display-name",
    "sectionId": "profile",
    "title": "Отображаемое имя",
    "description": "Имя, которое увидят другие пользователи",
    "keywords": [
      "display name",
      "nickname",
      "ник",
      "имя профиля"
    ],
    "breadcrumb": "Пользователь -> Профиль -> Основное",
    "cardId": "profile-main"
  },
  {
    "id": "profile-avatar",
    "sectionId": "profile",
    "title": "Аватар",
    "description": "Изображение профиля",
    "keywords": [
      "avatar",
      "аватар",
      "photo",
      "profile picture"
    ],
    "breadcrumb": "Пользователь -> Профиль -> Внешний вид профиля",
    "cardId": "profile-appearance"
  },
  {
    "id": "profile-banner",
    "sectionId": "profile",
    "title": "Баннер",
    "description": "Обложка профиля и предпросмотр",
    "keywords": [
      "banner",
      "баннер",
      "cover",
      "preview"
    ],
    "breadcrumb": "Пользователь -> Профиль -> Внешний вид профиля",
    "cardId": "profile-appearance"
  },
  {
    "id": "profile-about",
    "sectionId": "profile",
    "title": "О себе",
    "description": "Описание профиля с лимитом символов",
    "keywords": [
      "bio",
      "about me",
      "о себе",
      "статус"
    ],
    "breadcrumb": "Пользователь -> Профиль -> О себе",
    "cardId": "profile-bio"
  },
  {
    "id": "privacy-dm",
    "sectionId": "privacy",
    "title": "Кто может писать",
    "description": "Настройка личных сообщений",
    "keywords": [
      "dm",
      "direct messages",
      "личные сообщения",
      "кто может писать"
    ],
    "breadcrumb": "Пользователь -> Конфиденциальность -> Личные сообщения",
    "cardId": "privacy-dm"
  },
  {
    "id": "privacy-calls",
    "sectionId": "privacy",
    "title": "Кто может звонить",
    "description": "Входящие звонки и ограничения",
    "keywords": [
      "calls",
      "звонки",
      "voice call",
      "кто может звонить"
    ],
    "breadcrumb": "Пользователь -> Конфиденциальность -> Звонки",
    "cardId": "privacy-calls"
  },
  {
    "id": "privacy-last-seen",
    "sectionId": "privacy",
    "title": "Видимость времени в сети",
    "description": "Кто видит ваш последний онлайн",
    "keywords": [
      "last seen",
      "в сети",
      "online status",
      "активность"
    ],
    "breadcrumb": "Пользователь -> Конфиденциальность -> Активность",
    "cardId": "privacy-activity"
  },
  {
    "id": "privacy-search",
    "sectionId": "privacy",
    "title": "Видимость в поиске",
    "description": "Показ профиля в поиске и доступность страницы",
    "keywords": [
      "search",
      "поиск",
      "visibility",
      "видимость профиля"
    ],
    "breadcrumb": "Пользователь -> Конфиденциальность -> Поиск",
    "cardId": "privacy-search"
  },
  {
    "id": "privacy-blocked",
    "sectionId": "privacy",
    "title": "Заблокированные пользователи",
    "description": "Список блокировок и управление доступом",
    "keywords": [
      "blocked",
      "блокировки",
      "ban users",
      "unblock"
    ],
    "breadcrumb": "Пользователь -> Конфиденциальность -> Заблокированные пользователи",
    "cardId": "privacy-blocked"
  },
  {
    "id": "account-email",
    "sectionId": "account-security",
    "title": "Смена почты",
    "description": "Отправка кода подтверждения и смена e-mail",
    "keywords": [
      "email",
      "почта",
      "verification code",
      "код подтверждения"
    ],
    "breadcrumb": "Пользователь -> Аккаунт и безопасность -> Почта",
    "cardId": "account-email"
  },
  {
    "id": "account-password",
    "sectionId": "account-security",
    "title": "Смена пароля",
    "description": "Подготовленный блок для будущего API",
    "keywords": [
      "password",
      "пароль",
      "change password"
    ],
    "breadcrumb": "Пользователь -> Аккаунт и безопасность -> Пароль",
    "cardId": "account-password"
  },
  {
    "id": "account-sessions",
    "sectionId": "account-security",
    "title": "Активные сессии",
    "description": "Устройства, IP, местоположение, история входов",
    "keywords": [
      "sessions",
      "сессии",
      "devices",
      "logout other sessions"
    ],
    "breadcrumb": "Пользователь -> Аккаунт и безопасность -> Сессии",
    "cardId": "account-sessions"
  },
  {
    "id": "account-logout",
    "sectionId": "account-security",
    "title": "Выйти из аккаунта",
    "description": "Завершение текущего сеанса",
    "keywords": [
      "logout",
      "выйти",
      "sign out"
    ],
    "breadcrumb": "Пользователь -> Аккаунт и безопасность -> Сеанс",
    "cardId": "account-session"
  },
  {
    "id": "media-activity-enable",
    "sectionId": "media",
    "title": "Показывать активность",
    "description": "Игры, приложения и сейчас играет",
    "keywords": [
      "activity",
      "активность",
      "game detection",
      "rich presence"
    ],
    "breadcrumb": "Приложение -> Медиа -> Активность",
    "cardId": "media-activity",
    "mediaTab": "activity"
  },
  {
    "id": "media-activity-music",
    "sectionId": "media",
    "title": "Показывать музыку",
    "description": "Подробности трека и медиасеанс Windows",
    "keywords": [
      "music",
      "музыка",
      "spotify",
      "track details",
      "smtc"
    ],
    "breadcrumb": "Приложение -> Медиа -> Активность",
    "cardId": "media-activity",
    "mediaTab": "activity"
  },
  {
    "id": "media-audio-microphone",
    "sectionId": "media",
    "title": "Устройство ввода",
    "description": "Выбор микрофона и его тест",
    "keywords": [
      "microphone",
      "микрофон",
      "input device",
      "test mic"
    ],
    "breadcrumb": "Приложение -> Медиа -> Аудио",
    "cardId": "media-audio-input",
    "mediaTab": "audio"
  },
  {
    "id": "media-audio-noise",
    "sectionId": "media",
    "title": "Шумоподавление",
    "description": "Подавление шума, echo cancellation и чувствительность",
    "keywords": [
      "noise suppression",
      "шумоподавление",
      "echo cancellation",
      "gain",
      "sensitivity"
    ],
    "breadcrumb": "Приложение -> Медиа -> Аудио",
    "cardId": "media-audio-processing",
    "mediaTab": "audio"
  },
  {
    "id": "media-audio-output",
    "sectionId": "media",
    "title": "Устройство вывода",
    "description": "Наушники, динамики и громкость",
    "keywords": [
      "output",
      "speaker",
      "наушники",
      "динамики",
      "volume"
    ],
    "breadcrumb": "Приложение -> Медиа -> Аудио",
    "cardId": "media-audio-output",
    "mediaTab": "audio"
  },
  {
    "id": "media-video-camera",
    "sectionId": "media",
    "title": "Камера",
    "description": "Выбор камеры и предпросмотр",
    "keywords": [
      "camera",
      "камера",
      "video preview",
      "webcam"
    ],
    "breadcrumb": "Приложение -> Медиа -> Видео",
    "cardId": "media-video-camera",
    "mediaTab": "video"
  },
  {
    "id": "media-video-autoplay",
    "sectionId": "media",
    "title": "Автовоспроизведение видео",
    "description": "Полное автовоспроизведение вложений в ленте",
    "keywords": [
      "autoplay",
      "video inline",
      "автовоспроизведение"
    ],
    "breadcrumb": "Приложение -> Медиа -> Видео",
    "cardId": "media-video-playback",
    "mediaTab": "video"
  },
  {
    "id": "media-streaming-hardware",
    "sectionId": "media",
    "title": "GPU кодирование",
    "description": "Аппаратное ускорение для трансляций",
    "keywords": [
      "gpu",
      "hardware acceleration",
      "кодирование",
      "streaming"
    ],
    "breadcrumb": "Приложение -> Медиа -> Трансляции",
    "cardId": "media-streaming",
    "mediaTab": "streaming"
  },
  {
    "id": "appearance-theme",
    "sectionId": "appearance",
    "title": "Тема",
    "description": "Тёмная, цветная, светлая и системная тема",
    "keywords": [
      "theme",
      "тема",
      "dark",
      "light",
      "system"
    ],
    "breadcrumb": "Приложение -> Оформление -> Тема",
    "cardId": "appearance-theme"
  },
  {
    "id": "appearance-chat-background",
    "sectionId": "appearance",
    "title": "Фон чата",
    "description": "Включение фона и его визуальная интенсивность",
    "keywords": [
      "chat background",
      "фон чата",
      "background"
    ],
    "breadcrumb": "Приложение -> Оформление -> Фон чата",
    "cardId": "appearance-background"
  },
  {
    "id": "appearance-transparency",
    "sectionId": "appearance",
    "title": "Прозрачность",
    "description": "Полупрозрачный фон панелей и поля ввода сообщений",
    "keywords": [
      "прозрачность",
      "transparency",
      "полупрозрачный",
      "фон панелей",
      "blur",
      "размытие"
    ],
    "breadcrumb": "Приложение -> Оформление -> Интерфейс",
    "cardId": "appearance-transparency"
  },
  {
    "id": "appearance-notifications",
    "sectionId": "appearance",
    "title": "Уведомления",
    "description": "Сохранённый существующий блок приложения",
    "keywords": [
      "notifications",
      "уведомления",
      "sounds",
      "minimized",
      "звонки",
      "мелодия",
      "вибрация",
      "текст сообщений",
      "картинка в картинке",
      "поверх приложений",
      "Android",
      "экран блокировки",
      "picture in picture",
      "ringtone"
    ],
    "breadcrumb": "Приложение -> Оформление -> Уведомления",
    "cardId": "appearance-notifications"
  },
  {
    "id": "language-interface",
    "sectionId": "language-localization",
    "title": "Язык интерфейса",
    "description": "Список языков, статус и скачивание",
    "keywords": [
      "language",
      "язык",
      "localization",
      "download translation"
    ],
    "breadcrumb": "Приложение -> Язык и локализация -> Язык интерфейса",
    "cardId": "language-interface"
  },
  {
    "id": "language-format",
    "sectionId": "language-localization",
    "title": "Формат времени",
    "description": "12 или 24 часа в сообщениях, уведомлениях и списке чатов",
    "keywords": [
      "time format",
      "format",
      "12/24",
      "формат времени",
      "часы"
    ],
    "breadcrumb": "Приложение -> Язык и локализация -> Формат времени",
    "cardId": "language-format"
  },
  {
    "id": "storage-usage",
    "sectionId": "storage",
    "title": "Использование памяти",
    "description": "Диаграмма и объём локального кэша",
    "keywords": [
      "storage",
      "хранилище",
      "cache usage",
      "memory"
    ],
    "breadcrumb": "Приложение -> Хранилище -> Использование памяти",
    "cardId": "storage-usage"
  },
  {
    "id": "storage-cache",
    "sectionId": "storage",
    "title": "Очистка кэша",
    "description": "Медиа, изображения, аудио-волны и состояние интерфейса",
    "keywords": [
      "clear cache",
      "очистить",
      "media cache",
      "images",
      "waveform"
    ],
    "breadcrumb": "Приложение -> Хранилище -> Кэш",
    "cardId": "storage-cache"
  },
  {
    "id": "about-version",
    "sectionId": "about",
    "title": "Версия и платформа",
    "description": "Текущая сборка и тип клиента",
    "keywords": [
      "version",
      "версия",
      "platform",
      "desktop"
    ],
    "breadcrumb": "Система -> О приложении -> Информация",
    "cardId": "about-info"
  },
  {
    "id": "about-startup",
    "sectionId": "about",
    "title": "Запуск при входе в систему",
    "description": "Поведение клиента на рабочем столе",
    "keywords": [
      "startup",
      "windows",
      "autostart",
      "при старте"
    ],
    "breadcrumb": "Система -> О приложении -> Поведение",
    "cardId": "about-behavior"
  },
  {
    "id": "about-updates",
    "sectionId": "about",
    "title": "Проверить обновления",
    "description": "Доступность новой версии приложения",
    "keywords": [
      "updates",
      "обновления",
      "check updates"
    ],
    "breadcrumb": "Система -> О приложении -> Обновления",
    "cardId": "about-updates"
  },
  {
    "id": "experimental-flags",
    "sectionId": "experimental",
    "title": "Экспериментальные функции",
    "description": "Подготовленные будущие флаги без сохранения",
    "keywords": [
      "experimental",
      "экспериментальные",
      "labs",
      "feature flags"
    ],
    "breadcrumb": "Система -> Экспериментальные функции",
    "cardId": "experimental-flags"
  }
];
