import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';
import { Icon, TuvimoLogo } from './Icon';
import { ICONS } from './icons';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function render(node: React.ReactNode): HTMLElement {
  const host = document.createElement('div');
  const root = createRoot(host);
  act(() => root.render(node));
  return host;
}

describe('icons', () => {
  it('has every name as an SVG drawing, the shared names on one drawing', () => {
    const names = Object.keys(ICONS);
    expect(names).toHaveLength(82);
    for (const drawing of Object.values(ICONS)) expect(drawing.startsWith('data:image/svg+xml,')).toBe(true);
    const groups = [
      ['clip', 'paperclip', 'file', 'document'],
      ['profile', 'image'],
      ['friends', 'people-roof'],
      ['language', 'world'],
      ['notifications', 'warning'],
      ['cross', 'error'],
      ['close', 'times'],
      ['hosts', 'bot'],
    ] as const;
    for (const group of groups) expect(new Set(group.map((n) => ICONS[n])).size).toBe(1);
    expect(new Set(Object.values(ICONS)).size).toBe(names.length - groups.reduce((n, g) => n + g.length - 1, 0));
  });

  it('renders an unknown name as nothing and a known one masked in the variant colour', () => {
    expect(render(<Icon name="no-such-icon" />).innerHTML).toBe('');
    const decorative = render(<Icon name="warning" variant="muted" />).firstElementChild as HTMLElement;
    expect(decorative.getAttribute('aria-hidden')).toBe('true');
    expect(decorative.style.color).toBe('var(--text-muted)');
    const paint = decorative.firstElementChild as HTMLElement;
    expect(paint.dataset.icon).toBe('true');
    expect(paint.dataset.iconVariant).toBe('muted');
    expect(paint.style.maskImage).toContain(ICONS.notifications);

    const labelled = render(<Icon name="microphone-slash" ariaLabel="Muted" color="red" />).firstElementChild as HTMLElement;
    expect([labelled.getAttribute('role'), labelled.getAttribute('aria-label'), labelled.style.color]).toEqual(['img', 'Muted', 'red']);
    expect((labelled.firstElementChild as HTMLElement).style.transform).toBe('scaleX(-1)');
  });

  it('names the logo and paints it in the given colour', () => {
    const logo = render(<TuvimoLogo colorVar="var(--accent-primary)" />).firstElementChild as HTMLElement;
    expect([logo.getAttribute('role'), logo.getAttribute('aria-label')]).toEqual(['img', 'Tuvimo']);
    expect(logo.style.backgroundColor).toBe('var(--accent-primary)');
  });
});
