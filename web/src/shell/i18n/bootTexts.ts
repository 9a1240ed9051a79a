// The few texts shown before the translation dictionaries are needed: start-up and connection.
import { useEffect, useState } from 'react';
import { LANGUAGE_CHANGE_EVENT, applyDocumentLanguage, readBootLanguage } from './useTranslation';
import type { Language } from './languages';

export type BootKey =
  | 'app.loading'
  | 'app.updatingApplication'
  | 'app.renderFailed'
  | 'app.startFailed'
  | 'app.renderFailedHint'
  | 'app.reload'
  | 'errors.offline'
  | 'errors.offlineHint'
  | 'errors.connectionRestored'
  | 'errors.syncing'
  | 'errors.offlineCachedHint'
  | 'errors.syncError'
  | 'errors.retry';

export type BootTexts = Readonly<Record<BootKey, string>>;

export const BOOT_TEXTS: Readonly<Record<Language, BootTexts>> = {
  ru: {
    'app.loading': 'Загрузка...',
    'app.updatingApplication': 'Обновляем приложение...',
    'app.renderFailed': 'Не удалось показать экран',
    'app.renderFailedHint': 'Перезагрузите приложение, чтобы продолжить.',
    'app.startFailed': 'Не удалось запустить Tuvimo',
    'app.reload': 'Перезагрузить',
    'errors.offline': 'Нет подключения',
    'errors.offlineHint': 'Проверьте интернет и попробуйте снова',
    'errors.connectionRestored': 'Подключение восстановлено',
    'errors.syncing': 'Обновление…',
    'errors.offlineCachedHint': 'Показаны сохранённые данные',
    'errors.syncError': 'Не удалось обновить чаты',
    'errors.retry': 'Повторить',
  },
  en: {
    'app.loading': 'Loading...',
    'app.updatingApplication': 'Updating the application...',
    'app.renderFailed': 'This screen could not be displayed',
    'app.renderFailedHint': 'Reload the app to continue.',
    'app.startFailed': 'Tuvimo failed to start',
    'app.reload': 'Reload',
    'errors.offline': 'No connection',
    'errors.offlineHint': 'Check your internet connection and try again',
    'errors.connectionRestored': 'Connection restored',
    'errors.syncing': 'Updating…',
    'errors.offlineCachedHint': 'Showing saved data',
    'errors.syncError': 'Could not refresh chats',
    'errors.retry': 'Retry',
  },
  uk: {
    'app.loading': 'Завантаження...',
    'app.updatingApplication': 'Оновлюємо застосунок...',
    'app.renderFailed': 'Не вдалося показати екран',
    'app.renderFailedHint': 'Перезавантажте застосунок, щоб продовжити.',
    'app.startFailed': 'Не вдалося запустити Tuvimo',
    'app.reload': 'Перезавантажити',
    'errors.offline': 'Немає зʼєднання',
    'errors.offlineHint': 'Перевірте інтернет і спробуйте ще раз',
    'errors.connectionRestored': 'Зʼєднання відновлено',
    'errors.syncing': 'Оновлення…',
    'errors.offlineCachedHint': 'Показано збережені дані',
    'errors.syncError': 'Не вдалося оновити чати',
    'errors.retry': 'Повторити',
  },
  de: {
    'app.loading': 'Laden...',
    'app.updatingApplication': 'Die Anwendung wird aktualisiert...',
    'app.renderFailed': 'Dieser Bildschirm konnte nicht angezeigt werden',
    'app.renderFailedHint': 'Laden Sie die App neu, um fortzufahren.',
    'app.startFailed': 'Tuvimo konnte nicht gestartet werden',
    'app.reload': 'Neu laden',
    'errors.offline': 'Keine Verbindung',
    'errors.offlineHint': 'Prufe die Internetverbindung und versuche es erneut',
    'errors.connectionRestored': 'Verbindung wiederhergestellt',
    'errors.syncing': 'Aktualisierung…',
    'errors.offlineCachedHint': 'Gespeicherte Daten werden angezeigt',
    'errors.syncError': 'Chats konnten nicht aktualisiert werden',
    'errors.retry': 'Wiederholen',
  },
  fr: {
    'app.loading': 'Chargement...',
    'app.updatingApplication': "Mise a jour de l'application...",
    'app.renderFailed': 'Impossible d’afficher cet écran',
    'app.renderFailedHint': 'Rechargez l’application pour continuer.',
    'app.startFailed': 'Impossible de démarrer Tuvimo',
    'app.reload': 'Recharger',
    'errors.offline': 'Hors ligne',
    'errors.offlineHint': 'Verifiez la connexion internet et reessayez',
    'errors.connectionRestored': 'Connexion retablie',
    'errors.syncing': 'Mise a jour…',
    'errors.offlineCachedHint': 'Donnees enregistrees affichees',
    'errors.syncError': 'Impossible d’actualiser les discussions',
    'errors.retry': 'Reessayer',
  },
  es: {
    'app.loading': 'Cargando...',
    'app.updatingApplication': 'Actualizando la aplicacion...',
    'app.renderFailed': 'No se pudo mostrar esta pantalla',
    'app.renderFailedHint': 'Recargue la aplicación para continuar.',
    'app.startFailed': 'No se pudo iniciar Tuvimo',
    'app.reload': 'Recargar',
    'errors.offline': 'Sin conexion',
    'errors.offlineHint': 'Comprueba tu conexion a internet e intentalo de nuevo',
    'errors.connectionRestored': 'Conexion restablecida',
    'errors.syncing': 'Actualizando…',
    'errors.offlineCachedHint': 'Se muestran datos guardados',
    'errors.syncError': 'No se pudieron actualizar los chats',
    'errors.retry': 'Reintentar',
  },
  zh: {
    'app.loading': '加载中...',
    'app.updatingApplication': '正在更新应用...',
    'app.renderFailed': '无法显示此界面',
    'app.renderFailedHint': '请重新加载应用以继续。',
    'app.startFailed': 'Tuvimo 无法启动',
    'app.reload': '重新加载',
    'errors.offline': '无网络连接',
    'errors.offlineHint': '请检查网络后重试',
    'errors.connectionRestored': '网络已恢复',
    'errors.syncing': '正在更新…',
    'errors.offlineCachedHint': '显示已保存的数据',
    'errors.syncError': '无法刷新聊天',
    'errors.retry': '重试',
  },
  ja: {
    'app.loading': '読み込み中...',
    'app.updatingApplication': 'アプリを更新しています...',
    'app.renderFailed': 'この画面を表示できませんでした',
    'app.renderFailedHint': '続行するにはアプリを再読み込みしてください。',
    'app.startFailed': 'Tuvimo を起動できませんでした',
    'app.reload': '再読み込み',
    'errors.offline': 'オフラインです',
    'errors.offlineHint': 'ネットワークを確認してもう一度お試しください',
    'errors.connectionRestored': '接続が復旧しました',
    'errors.syncing': '更新中…',
    'errors.offlineCachedHint': '保存済みのデータを表示しています',
    'errors.syncError': 'チャットを更新できませんでした',
    'errors.retry': '再試行',
  },
};

export function bootTextsFor(language: string): BootTexts {
  return BOOT_TEXTS[language as Language] ?? BOOT_TEXTS.ru;
}

export function useBootTranslation(): { t: BootTexts; language: string } {
  const [language, setLanguage] = useState(readBootLanguage);
  useEffect(() => {
    const reread = () => {
      const next = readBootLanguage();
      applyDocumentLanguage(next);
      setLanguage(next);
    };
    window.addEventListener(LANGUAGE_CHANGE_EVENT, reread);
    window.addEventListener('storage', reread);
    return () => {
      window.removeEventListener(LANGUAGE_CHANGE_EVENT, reread);
      window.removeEventListener('storage', reread);
    };
  }, []);
  return { t: bootTextsFor(language), language };
}
