// The Android host's status record and the card's lines: one permission line at most, the
// last call's outcome, and the two further notes.
import { describe, expect, it } from 'vitest';
import { getTranslations, loadRemoteTranslations, type Dictionary } from '../../shell/i18n';
import { notificationStatusLines, readNotificationStatus } from './androidNotificationStatus';

describe('Android notification status', () => {
  it.each([
    ['', { kind: 'none' }],
    ['null', { kind: 'none' }],
    ['{broken', { kind: 'unreadable' }],
    ['[1]', { kind: 'unreadable' }],
    ['{"allowed":true,"lastCall":"shown","fullScreen":"yes"}', { kind: 'status', status: { allowed: true, lastCall: 'shown' } }],
  ])('reads %j', (text, expected) => {
    expect(readNotificationStatus(text)).toEqual(expected);
  });

  it.each([
    [{ allowed: false, fullScreen: false, callSound: false }, {}, ['Android запретил уведомления Tuvimo.']],
    [{ fullScreen: false }, {}, ['Полноэкранные звонки на заблокированном экране не разрешены.']],
    [{ callSound: false }, {}, ['Звук канала звонков отключён в Android.']],
    [{ callSound: false }, { callSound: false }, []],
    [{ lastCall: 'skip:android-refused' }, {}, ['Последний входящий звонок без уведомления: Android отказал в показе (причина неизвестна).']],
    [{ lastCall: 'skip:android-refused:quota' }, {}, ['Последний входящий звонок без уведомления: Android отказал в показе (quota).']],
    [{ lastCall: 'skip:expired' }, {}, ['Последний входящий звонок без уведомления: звонок устарел, пока push доставлялся']],
    [{ lastCall: 'host-code-7' }, {}, ['Последний входящий звонок без уведомления: host-code-7']],
    [{ lastCall: 'posted-but-post-notifications-denied:33' }, {}, ['Последний входящий звонок: Android не показал уведомление — разрешение на уведомления не выдано.']],
    [
      { allowed: true, callsEnabled: false, serverCheckReady: false },
      {},
      ['Входящие звонки выключены переключателем выше.', 'Адрес API или токен не переданы в Android-часть: звонок показывается без сверки с сервером.'],
    ],
  ])('status %j with settings %j prints its lines', (status, settings, lines) => {
    expect(notificationStatusLines(status, settings, getTranslations('ru'))).toEqual(lines);
  });

  it.each([
    ['en', { allowed: false, lastCall: 'skip:android-refused' }, ['Android has blocked Tuvimo notifications.', 'Last incoming call without a notification: Android refused to show it (reason unknown).']],
    ['en', { lastCall: 'skip:already-in-call' }, ['Last incoming call without a notification: another call is in progress']],
    ['de', { fullScreen: false, lastCall: 'host-code-7' }, ['Vollbildanrufe auf dem Sperrbildschirm sind nicht erlaubt.', 'Letzter eingehender Anruf ohne Benachrichtigung: host-code-7']],
    ['ja', { lastCall: 'shown' }, ['最後の着信：通知を表示し、画面がオンになりました。']],
  ])('in %s, status %j prints its lines in that language', async (language, status, lines) => {
    const t = language === 'en' ? getTranslations('en') : ((await loadRemoteTranslations(language)) as Dictionary);
    expect(notificationStatusLines(status, {}, t)).toEqual(lines);
  });
});
