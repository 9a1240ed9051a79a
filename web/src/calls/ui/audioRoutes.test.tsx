import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AudioRouteHint, MobileAudioTools, OPEN_AUDIO_ROUTES_EVENT, ROUTE_HINT_SEEN_KEY, readAudioRoutes, resetAudioRouteHintForTests } from './audioRoutes';
import { handleBack, registerBackHandler } from '../../shell/mobile/backNavigation';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('readAudioRoutes', () => {
  it.each([
    ['a JSON text', '[{"id":"speaker","name":"Динамик","selected":true},{"id":7,"name":"Наушники"}]', [
      { id: 'speaker', name: 'Динамик', selected: true },
      { id: '7', name: 'Наушники', selected: false },
    ]],
    ['an array', [{ id: 'a', name: 'A', selected: 'yes' }], [{ id: 'a', name: 'A', selected: false }]],
    ['entries without id or name are skipped', [{ name: 'no id' }, { id: 'x' }, null, 3, { id: 'ok', name: 'OK' }], [{ id: 'ok', name: 'OK', selected: false }]],
    ['not JSON', 'routes?', null],
    ['not a list', '{"id":"a"}', null],
    ['nothing', undefined, null],
  ])('%s', (_name, answer, want) => {
    expect(readAudioRoutes(answer)).toEqual(want);
  });
});

describe('mobile audio tools', () => {
  let root: Root | null = null;
  let host: HTMLElement;
  let routesAnswer: unknown;
  let bridge: Record<string, ReturnType<typeof vi.fn>>;
  const calls: string[] = [];

  beforeEach(() => {
    localStorage.clear();
    resetAudioRouteHintForTests();
    calls.length = 0;
    routesAnswer = JSON.stringify([
      { id: 'earpiece', name: 'Телефон', selected: true },
      { id: 'speaker', name: 'Динамик', selected: false },
    ]);
    bridge = {
      getAudioRoutes: vi.fn(() => routesAnswer),
      selectAudioRoute: vi.fn((id: string) => id === 'speaker'),
      requestBluetooth: vi.fn(() => void calls.push('bluetooth')),
      enterPip: vi.fn(() => void calls.push(`pip with the sheet ${document.querySelector('.call-audio-routes') ? 'open' : 'closed'}`)),
    };
    window.TuvimoCalls = bridge as never;
    host = document.createElement('div');
    document.body.append(host);
  });
  afterEach(() => {
    act(() => root?.unmount());
    root = null;
    host.remove();
    delete window.TuvimoCalls;
  });

  const render = (node: React.ReactNode) => act(() => (root ??= createRoot(host)).render(node));
  const sheet = () => document.querySelector('.call-audio-routes');
  const routeTexts = () => [...document.querySelectorAll('.call-audio-routes__route')].map((b) => [b.textContent, b.getAttribute('aria-pressed')]);
  const button = (selector: string) => document.querySelector<HTMLElement>(selector)!;
  const click = (selector: string) => act(() => button(selector).click());
  const toolsButton = '.call-controls__btn.is-audio-tools';

  it('shows nothing without the mobile call bridge', () => {
    delete window.TuvimoCalls;
    render(
      <>
        <MobileAudioTools />
        <AudioRouteHint />
      </>,
    );
    expect(host.innerHTML).toBe('');
  });

  it('the button opens and closes the sheet of routes, the selected one marked; a route event re-reads them, an unreadable answer keeps them', () => {
    render(<MobileAudioTools />);
    expect(button(toolsButton).getAttribute('aria-label')).toBe('Вывод звука');
    click(toolsButton);
    expect(routeTexts()).toEqual([
      ['Телефон ✓', 'true'],
      ['Динамик', 'false'],
    ]);
    routesAnswer = JSON.stringify([{ id: 'bt', name: 'Наушники', selected: true }]);
    act(() => void window.dispatchEvent(new Event('tuvimo:audio-routes')));
    expect(routeTexts()).toEqual([['Наушники ✓', 'true']]);
    routesAnswer = 'broken';
    act(() => void window.dispatchEvent(new Event('tuvimo:audio-routes')));
    expect(routeTexts()).toEqual([['Наушники ✓', 'true']]);
    click(toolsButton);
    expect(sheet()).toBeNull();
  });

  it('choosing a route: a refusal keeps the sheet with its message, success closes it', () => {
    render(<MobileAudioTools />);
    click(toolsButton);
    click('[data-route-id="earpiece"]');
    expect(bridge.selectAudioRoute).toHaveBeenLastCalledWith('earpiece');
    expect(button('.call-audio-routes__error').textContent).toBe('Не удалось переключить устройство');
    click('[data-route-id="speaker"]');
    expect(sheet()).toBeNull();
  });

  it('Bluetooth asks the bridge; picture in picture closes the sheet first', () => {
    render(<MobileAudioTools />);
    click(toolsButton);
    click('[data-action="bluetooth"]');
    expect(sheet()).not.toBeNull();
    click('[data-action="pip"]');
    expect(calls).toEqual(['bluetooth', 'pip with the sheet closed']);
  });

  it('the share-sound switch shows only with the own share\'s audio and follows its state', () => {
    const track = { enabled: true } as MediaStreamTrack;
    let has = false;
    const share = { getLocalScreenAudioTrack: () => (has ? track : undefined), setScreenShareAudioMuted: vi.fn((muted: boolean) => void (track.enabled = !muted)) };
    render(<MobileAudioTools share={share} />);
    click(toolsButton);
    expect(document.querySelector('[data-action="share-audio"]')).toBeNull();
    click(toolsButton);
    has = true;
    click(toolsButton);
    expect(button('[data-action="share-audio"]').textContent).toBe('Выключить звук демонстрации');
    click('[data-action="share-audio"]');
    expect(share.setScreenShareAudioMuted).toHaveBeenLastCalledWith(true);
    expect(button('[data-action="share-audio"]').textContent).toBe('Включить звук демонстрации');
    click('[data-action="share-audio"]');
    expect(share.setScreenShareAudioMuted).toHaveBeenLastCalledWith(false);
  });

  it.each([
    ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
    ['a tap beside the sheet', () => button('.call-audio-routes').click()],
    ['the close button', () => button('.call-audio-routes__close').click()],
    ['the back press, before a lower closer', () => expect(handleBack()).toBe(true)],
  ])('%s closes the sheet', (_name, close) => {
    const lower = vi.fn();
    const unregister = registerBackHandler(lower, 5);
    render(<MobileAudioTools />);
    act(() => void window.dispatchEvent(new Event(OPEN_AUDIO_ROUTES_EVENT)));
    expect(sheet()).not.toBeNull();
    act(() => void close());
    expect(sheet()).toBeNull();
    expect(lower).not.toHaveBeenCalled();
    unregister();
  });

  it('a tap inside the sheet keeps it open', () => {
    render(<MobileAudioTools />);
    click(toolsButton);
    click('.call-audio-routes__title');
    expect(sheet()).not.toBeNull();
  });

  it('the hint shows once per load; its text dismisses it for good and opens the sheet', () => {
    render(
      <>
        <MobileAudioTools />
        <AudioRouteHint />
      </>,
    );
    expect(button('.call-audio-hint__text').textContent).toBe('Звук идёт в разговорный динамик. Переключить можно в «Выводе звука».');
    click('.call-audio-hint__text');
    expect(document.querySelector('.call-audio-hint')).toBeNull();
    expect(localStorage.getItem(ROUTE_HINT_SEEN_KEY)).toBe('1');
    expect(sheet()).not.toBeNull();

    // Another view later in the same load shows no hint, even before it was stored.
    localStorage.clear();
    act(() => root?.unmount());
    root = null;
    render(<AudioRouteHint />);
    expect(document.querySelector('.call-audio-hint')).toBeNull();
  });

  it('the hint stays away once seen, and its close button only dismisses', () => {
    localStorage.setItem(ROUTE_HINT_SEEN_KEY, '1');
    render(<AudioRouteHint />);
    expect(document.querySelector('.call-audio-hint')).toBeNull();
    act(() => root?.unmount());
    root = null;

    localStorage.clear();
    resetAudioRouteHintForTests();
    render(
      <>
        <MobileAudioTools />
        <AudioRouteHint />
      </>,
    );
    click('.call-audio-hint__close');
    expect(document.querySelector('.call-audio-hint')).toBeNull();
    expect(localStorage.getItem(ROUTE_HINT_SEEN_KEY)).toBe('1');
    expect(sheet()).toBeNull();
  });
});
