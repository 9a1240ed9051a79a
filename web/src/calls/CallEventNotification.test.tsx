import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import ru from '../locales/ru.json';
import en from '../locales/en.json';
import { CallEventNotification, boldName, callDuration, callEventLine } from './CallEventNotification';
import { updateSettings } from '../shell/core/settings';

const RU = ru.app as never;
const EN = en.app as never;

describe('call-event texts', () => {
  it.each([
    ['3725', '1 ч 2 мин 5 сек'],
    ['3600', '1 ч'],
    ['3605', '1 ч'],
    ['59', '59 сек'],
    ['61', '1 мин 1 сек'],
    ['4', 'несколько секунд'],
    ['', 'несколько секунд'],
    ['abc', 'несколько секунд'],
  ])('duration of %j', (content, text) => expect(callDuration(content, RU)).toBe(text));

  const ann = { user_id: 1, display_name: 'Ann', username: 'ann', created_at: null };
  it.each([
    ['missed, by the viewer, empty', { ...ann, message_subtype: 'call_missed', content: '' }, 1, 'Пропущенный звонок от . 10:00', ''],
    ['missed, by the viewer', { ...ann, message_subtype: 'call_missed', content: 'Bob' }, 1, 'Пропущенный звонок от Bob. 10:00', 'Bob'],
    ['missed, by the other', { ...ann, message_subtype: 'call_missed', content: 'Bob' }, 2, 'Ann не ответил. 10:00', 'Ann'],
    ['missed, nameless author', { user_id: 1, message_subtype: 'call_missed', content: 'Bob' }, 2, 'Собеседник не ответил. 10:00', ''],
    ['ended', { ...ann, message_subtype: 'call_ended', content: '42' }, 2, 'Ann — звонок 42 сек. 10:00', 'Ann'],
    ['no answer, for its author', { ...ann, message_subtype: 'call_no_answer', content: 'Bob' }, 1, 'Bob не ответил. 10:00', 'Bob'],
    ['no answer, for the other', { ...ann, message_subtype: 'call_no_answer', content: 'Bob' }, 2, 'Пропущенный звонок от Ann. 10:00', 'Ann'],
    ['no answer, signed out', { ...ann, message_subtype: 'call_no_answer', content: 'Bob' }, null, 'Пропущенный звонок от Ann. 10:00', 'Ann'],
    ['declined, for the one who declined', { ...ann, message_subtype: 'call_declined', content: 'Bob' }, 1, 'Вы отклонили звонок от Bob. 10:00', 'Bob'],
    ['declined, for the caller', { ...ann, message_subtype: 'call_declined', content: 'Bob' }, 2, 'Ann отклонил звонок. 10:00', 'Ann'],
    ['declined, nameless author', { user_id: 1, message_subtype: 'call_declined', content: 'Bob' }, 2, 'Собеседник не ответил. 10:00', ''],
  ])('%s', (_name, message, viewer, text, name) => {
    expect(callEventLine(message, viewer, RU, '10:00')).toMatchObject({ text, name });
  });

  it('other subtypes give nothing; English texts', () => {
    expect(callEventLine({ user_id: 1, message_subtype: 'guild_member_join' }, 1, RU, '')).toBeNull();
    expect(callEventLine({ ...ann, message_subtype: 'call_ended', content: '3725' }, 1, EN, '10:00 AM')!.text).toBe('Ann — call 1 h 2 min 5 sec. 10:00 AM');
  });

  it('bolds every occurrence of the name, none for an empty one', () => {
    expect(boldName('Ann and Ann', 'Ann').length).toBe(3);
    expect(boldName('plain', '')).toEqual(['plain']);
  });
});

describe('the notice', () => {
  let root: ReturnType<typeof createRoot> | null = null;
  afterEach(() => {
    act(() => root?.unmount());
    root = null;
    localStorage.clear();
  });

  it('shows the time in the 12/24-hour style and follows a change without a reload', () => {
    const el = document.createElement('div');
    root = createRoot(el);
    const at = new Date(2026, 0, 1, 15, 7).toISOString();
    updateSettings({ timeFormat: '24' });
    act(() => root!.render(<CallEventNotification message={{ user_id: 1, display_name: 'Ann', message_subtype: 'call_ended', content: '7', created_at: at }} currentUserId={2} />));
    expect(el.textContent).toContain('15:07');
    expect(el.querySelector('strong')!.textContent).toBe('Ann');
    act(() => updateSettings({ timeFormat: '12' }));
    expect(el.textContent).toMatch(/0?3:07/);
    expect(el.textContent).not.toContain('15:07');
  });
});
