import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Poll } from '../records';
import { comparePins, getMessagePins, pinIdentity, type Pin, type PinList } from './api';
import { CreatePollDialog } from './CreatePollDialog';
import { editorName } from './EditHistoryDialog';
import { forwardMatches, forwardPreview, type ForwardTarget } from './ForwardDialog';
import { PollCard, initialPollState, pollPercent, pollReducer, pollView } from './PollCard';
import { followPins, getPinState, hideCurrentPins, pinsHidden, reloadPins, resetPinsForTests } from './pins';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const poll = (extra: Partial<Poll> = {}): Poll => ({ question: 'Q', options: ['a', 'b', 'c'], multiple: true, closed_at: null, revision: 1, selected: [], counts: [0, 0, 0], total_voters: 0, ...extra });

let root: ReturnType<typeof createRoot> | null = null;
let host: HTMLDivElement;
const render = async (node: React.ReactNode) => {
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root!.render(node));
  return host;
};
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  host?.remove();
  vi.useRealTimers();
});
const click = async (el: Element | null) => act(async () => (el as HTMLElement).click());
const button = (text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === text) ?? null;

describe('poll card', () => {
  it('ignores a state of lower revision, keeps a changed selection, and takes an answer whole', () => {
    let s = pollReducer(initialPollState, { type: 'received', poll: poll({ revision: 3, selected: [1] }) });
    expect(s.selection).toEqual([1]);
    s = pollReducer(s, { type: 'received', poll: poll({ revision: 2, selected: [0], question: 'old' }) });
    expect(s.received?.question).toBe('Q');
    s = pollReducer(s, { type: 'toggle', index: 2, multiple: true });
    s = pollReducer(s, { type: 'toggle', index: 0, multiple: true });
    expect(s.selection).toEqual([0, 1, 2]);
    s = pollReducer(s, { type: 'received', poll: poll({ revision: 4, selected: [1] }) });
    expect(s.selection).toEqual([0, 1, 2]);
    s = pollReducer(s, { type: 'received', poll: poll({ revision: 5, selected: [2] }), fromAnswer: true });
    expect([s.selection, s.changed, s.showResults]).toEqual([[2], false, true]);
    expect(pollReducer(s, { type: 'toggle', index: 0, multiple: false }).selection).toEqual([0]);
  });

  it.each([
    [1, 3, 33],
    [2, 3, 67],
    [0, 0, 0],
    [5, 5, 100],
  ])('%i of %i voters is %i%%', (votes, voters, percent) => expect(pollPercent(votes, voters)).toBe(percent));

  it('shows the newer of the message poll and the received state; the vote button waits for a changed selection', () => {
    const got = pollReducer(initialPollState, { type: 'received', poll: poll({ revision: 2, selected: [1] }) });
    expect(pollView(got, poll({ revision: 3, closed_at: '2026-01-01T00:00:00Z' })).closed).toBe(true);
    const v = pollView(got, poll({ revision: 2 }));
    expect([v.voted, v.results, v.voteDisabled]).toEqual([true, true, true]);
    expect(pollView(pollReducer(got, { type: 'toggle', index: 0, multiple: true }), poll()).voteDisabled).toBe(false);
    expect(pollView(initialPollState, poll()).controlsOff).toBe(true);
  });

  it('sends the ticked answers in order, retracts with an empty list, and offers closing to the author only', async () => {
    const votes: number[][] = [];
    const api = {
      createPoll: vi.fn(),
      getPoll: vi.fn(async () => poll()),
      votePoll: vi.fn(async (_id: number, ids: number[]) => (votes.push(ids), poll({ revision: 2 + votes.length, selected: ids, counts: [1, 0, 1], total_voters: ids.length ? 3 : 0 }))),
      closePoll: vi.fn(async () => poll({ revision: 9, closed_at: '2026-01-01T00:00:00Z' })),
    };
    await render(<PollCard messageId={7} poll={poll()} isAuthor={false} api={api} />);
    const boxes = () => [...host.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')];
    await click(boxes()[2]);
    await click(boxes()[0]);
    await click(button('Проголосовать'));
    expect(votes[0]).toEqual([0, 2]);
    expect(host.querySelector('.poll-card__percent')?.textContent).toBe('33%');
    expect(button('Изменить голос')?.disabled).toBe(true);
    expect(button('Завершить опрос')).toBeNull();
    await click(button('Отменить голос'));
    expect(votes[1]).toEqual([]);
  });

  it('shows a failed read with a retry, never a crash, for an answer without a poll state', async () => {
    const api = { createPoll: vi.fn(), getPoll: vi.fn().mockRejectedValueOnce(new Error('')).mockResolvedValue(poll({ total_voters: 2 })), votePoll: vi.fn(), closePoll: vi.fn(async () => poll({ revision: 9, closed_at: '2026-01-01T00:00:00Z' })) };
    await render(<PollCard messageId={7} poll={poll()} isAuthor api={api} />);
    expect(host.querySelector('[role="alert"]')?.textContent).toContain('Не удалось загрузить опрос');
    await click(button('Повторить'));
    expect(host.textContent).toContain('Участников: 2');
    await click(button('Завершить опрос'));
    await click(button('Завершить'));
    expect(api.closePoll).toHaveBeenCalledWith(7);
    expect(host.textContent).toContain('Завершён');
    expect(button('Проголосовать')).toBeNull();
  });
});

describe('poll dialog', () => {
  const type = async (el: HTMLInputElement | HTMLTextAreaElement, value: string) =>
    act(async () => {
      const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value')!.set!;
      setter.call(el, value);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    });

  it('refuses answers equal without case and spaces, and sends the trimmed poll', async () => {
    const create = vi.fn(async () => null);
    await render(<CreatePollDialog channelId={4} canSend={() => true} onCreated={() => {}} onClose={() => {}} create={create} />);
    const [a, b] = [...document.querySelectorAll<HTMLInputElement>('.poll-dialog__options input')];
    await type(document.querySelector('textarea')!, '  When? ');
    await type(a, 'Yes');
    await type(b, ' yes ');
    expect(document.body.textContent).toContain('Варианты ответа должны различаться');
    const createButton = document.querySelector<HTMLButtonElement>('.poll-dialog__create')!;
    expect(createButton.disabled).toBe(true);
    await type(b, ' No ');
    await click(document.querySelector('.poll-dialog__switch input'));
    await click(createButton);
    expect(create).toHaveBeenCalledWith(4, { question: 'When?', options: ['Yes', 'No'], multiple: true });
  });
});

const pin = (id: number, at: string, scope: Pin['scope'] = 'shared') => ({ id, pinned_at: at, scope, content: `m${id}` }) as unknown as Pin;

describe('pins', () => {
  beforeEach(() => resetPinsForTests());

  it('orders newest first, then the higher id, then shared before personal', () => {
    const list = [pin(1, '2026-01-01T00:00:01Z'), pin(5, '2026-01-01T00:00:00Z', 'personal'), pin(5, '2026-01-01T00:00:00Z'), pin(9, '2026-01-01T00:00:00Z')];
    expect(list.sort(comparePins).map((p) => `${p.id}${p.scope[0]}`)).toEqual(['1s', '9s', '5s', '5p']);
  });

  it('reads personal pins as unsupported on 404 and fails the read on any other error', async () => {
    const answer = (status: number, body: unknown) => new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
    const fetchMock = vi.spyOn(globalThis, 'fetch');
    fetchMock.mockImplementation(async (url) => (String(url).includes('personal') ? answer(404, { error: 'Not found' }) : answer(200, { pins: [{ id: 3, content: 'x', pinned_at: '2026-01-01T00:00:00Z' }] })));
    const got = await getMessagePins('channel', 8);
    expect([got.personal_supported, got.pins.map((p) => p.scope)]).toEqual([false, ['shared']]);
    fetchMock.mockImplementation(async (url) => (String(url).includes('personal') ? answer(500, { error: 'boom' }) : answer(200, { pins: [] })));
    await expect(getMessagePins('channel', 8)).rejects.toThrow();
    fetchMock.mockImplementation(async () => answer(200, { pins: 'nope' }));
    await expect(getMessagePins('channel', 8)).rejects.toThrow();
    fetchMock.mockRestore();
  });

  it('applies only the latest read of the conversation still open', async () => {
    const waits: Array<(l: PinList) => void> = [];
    resetPinsForTests(() => new Promise((ok) => waits.push(ok)));
    const stopA = followPins('channel', 1);
    stopA();
    const stopB = followPins('channel', 2);
    waits[0]!({ pins: [pin(1, '2026-01-01T00:00:00Z')], personal_supported: true });
    await Promise.resolve();
    expect(getPinState().pins).toEqual([]);
    waits[1]!({ pins: [pin(2, '2026-01-01T00:00:00Z')], personal_supported: true });
    await vi.waitFor(() => expect(getPinState().pins.map((p) => p.id)).toEqual([2]));
    stopB();
  });

  it('reads again every 15 s while the page is visible', async () => {
    vi.useFakeTimers();
    const read = vi.fn(async () => ({ pins: [], personal_supported: true }));
    resetPinsForTests(read);
    const stop = followPins('channel', 5);
    expect(read).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(read).toHaveBeenCalledTimes(2);
    stop();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(read).toHaveBeenCalledTimes(2);
  });

  it('stays hidden while every pin was showing when hidden; a new pin or a re-pin shows the bar', async () => {
    let next: Pin[] = [pin(1, '2026-01-01T00:00:01Z'), pin(2, '2026-01-01T00:00:02Z')];
    resetPinsForTests(async () => ({ pins: next, personal_supported: true }));
    const stop = followPins('channel', 3);
    await vi.waitFor(() => expect(getPinState().pins).toHaveLength(2));
    hideCurrentPins();
    expect(pinsHidden()).toBe(true);
    next = [next[1]!];
    await reloadPins();
    expect(pinsHidden()).toBe(true);
    next = [...next, pin(4, '2026-01-01T00:00:04Z')];
    await reloadPins();
    expect(pinsHidden()).toBe(false);
    hideCurrentPins();
    next = [pin(2, '2026-01-01T00:00:09Z'), next[1]!];
    await reloadPins();
    expect(pinsHidden()).toBe(false);
    expect(pinIdentity(next[0]!)).toBe('["shared",2,"2026-01-01T00:00:09Z"]');
    stop();
  });
});

describe('forward dialog and history', () => {
  const target = (key: string, name: string, kind: ForwardTarget['kind'], at: string | null, subtitle = ''): ForwardTarget => ({
    key,
    name,
    subtitle,
    avatar: null,
    lastActivity: at,
    kind,
    value: { type: 'channel', channelId: Number(key.replace(/\D/g, '')) },
  });

  it('orders by activity, then by name with digit runs as numbers and accents ignored, then by key; filters by kind and search', () => {
    const list = [
      target('channel-1', 'chat 10', 'group', null),
      target('channel-2', 'chat 9', 'group', 'garbage'),
      target('channel-3', 'Élan', 'dm', null),
      target('channel-4', 'elan', 'dm', null),
      target('channel-5', 'zed', 'text', '2026-01-02T00:00:00Z', 'Guild'),
    ];
    expect(forwardMatches(list, 'all', '', 'en').map((t) => t.key)).toEqual(['channel-5', 'channel-2', 'channel-1', 'channel-3', 'channel-4']);
    expect(forwardMatches(list, 'group', '', 'en').map((t) => t.name)).toEqual(['chat 9', 'chat 10']);
    expect(forwardMatches(list, 'all', ' GUILD ', 'en').map((t) => t.key)).toEqual(['channel-5']);
  });

  it('previews the summary on one line and names an editor without a profile by id', () => {
    expect(forwardPreview('one  \n  two\r\nthree')).toBe('one · two · three');
    expect(editorName(7, undefined)).toBe('user 7');
    expect(editorName(7, { username: 'ann', display_name: null, avatar_url: null })).toBe('ann');
  });
});
