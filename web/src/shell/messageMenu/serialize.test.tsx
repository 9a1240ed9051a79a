import { Fragment, createElement } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Icon } from '../kit/Icon';
import { serializeMenuContent } from './serialize';

describe('serializeMenuContent', () => {
  it('keeps the plain properties, drops empty children and keys handlers by path', () => {
    const click = vi.fn();
    const change = vi.fn();
    const content = (
      <div className="box" data-x="dropped" style={{ gap: 4 }}>
        <span title="t">one</span>
        <button type="button" onClick={click} aria-label="go">
          <Icon name="plus" />
          {false}
          {null}
          {2}
        </button>
        <input type="range" min={0} max={10} value={3} onChange={change} />
      </div>
    );
    const serialized = serializeMenuContent(content);
    expect(serialized?.nodes).toEqual([
      {
        tag: 'div',
        path: 'root',
        props: { className: 'box', style: { gap: 4 } },
        click: false,
        change: false,
        children: [
          { tag: 'span', path: 'root.c.0', props: { title: 't' }, click: false, change: false, children: ['one'] },
          {
            tag: 'button',
            path: 'root.c.1',
            props: { type: 'button', 'aria-label': 'go' },
            click: true,
            change: false,
            children: [{ tag: 'icon', path: 'root.c.1.c.0', props: { name: 'plus' }, click: false, change: false, children: [] }, 2],
          },
          { tag: 'input', path: 'root.c.2', props: { type: 'range', min: 0, max: 10, value: 3 }, click: false, change: true, children: [] },
        ],
      },
    ]);
    expect([...(serialized?.handlers.keys() ?? [])]).toEqual(['root.c.1:click', 'root.c.2:change']);
    expect(serialized?.handlers.get('root.c.1:click')).toBe(click);
  });

  it('a list at the top numbers its elements; fragments travel as such', () => {
    const serialized = serializeMenuContent([<p key="a">a</p>, createElement(Fragment, { key: 'b' }, 'b')]);
    expect(serialized?.nodes.map((n) => (typeof n === 'object' ? [n.tag, n.path] : n))).toEqual([
      ['p', 'root.0'],
      ['fragment', 'root.1'],
    ]);
  });

  it.each([
    ['another element', <section>no</section>],
    ['a component of its own', createElement(() => null)],
    ['an element deep inside', <div><span><a href="#x">link</a></span></div>],
  ])('content with %s cannot travel', (_name, content) => {
    expect(serializeMenuContent(content)).toBeNull();
  });
});
