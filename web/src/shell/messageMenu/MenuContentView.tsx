// Draws serialised custom menu content in the message-menu window; its clicks and changes go back
// to `main`, where the handlers are.
import { Fragment, createElement, useEffect, useState, type ReactNode } from 'react';
import { Icon, type IconVariant } from '../kit/Icon';
import type { MenuElementNode, MenuNode } from './serialize';

export interface MenuContentAction {
  path: string;
  event: 'click' | 'change';
  value?: string;
}

export interface MenuContentViewProps {
  content: MenuNode[];
  onEvent: (action: MenuContentAction) => void;
}

// Properties that are the kit's own, not the element's.
const NOT_DOM = new Set(['color', 'variant', 'ariaLabel', 'value']);

function domProps(node: MenuElementNode): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(node.props)) {
    if (!NOT_DOM.has(key)) out[key] = value;
  }
  if (typeof node.props.ariaLabel === 'string' && out['aria-label'] === undefined) out['aria-label'] = node.props.ariaLabel;
  return out;
}

function ContentInput({ node, onEvent }: { node: MenuElementNode; onEvent: MenuContentViewProps['onEvent'] }) {
  const given = node.props.value;
  const [text, setText] = useState(() => String(given ?? ''));
  useEffect(() => setText(String(given ?? '')), [given]);
  return createElement('input', {
    ...domProps(node),
    value: text,
    onClick: node.click
      ? (event: { stopPropagation(): void }) => {
          event.stopPropagation();
          onEvent({ path: node.path, event: 'click' });
        }
      : undefined,
    onChange: (event: { target: { value: string } }) => {
      setText(event.target.value);
      if (node.change) onEvent({ path: node.path, event: 'change', value: event.target.value });
    },
  });
}

function draw(nodes: MenuNode[], onEvent: MenuContentViewProps['onEvent']): ReactNode[] {
  return nodes.map((node, index) => {
    if (typeof node === 'string' || typeof node === 'number') return node;
    const key = `${node.path}#${index}`;
    const children = draw(node.children, onEvent);
    if (node.tag === 'fragment') return <Fragment key={key}>{children}</Fragment>;
    if (node.tag === 'icon') {
      const text = (name: string) => (typeof node.props[name] === 'string' ? (node.props[name] as string) : undefined);
      return (
        <Icon
          key={key}
          name={text('name') ?? ''}
          className={text('className')}
          title={text('title')}
          ariaLabel={text('ariaLabel') ?? text('aria-label')}
          variant={text('variant') as IconVariant | undefined}
          color={text('color')}
        />
      );
    }
    if (node.tag === 'input' && node.props.value !== undefined) return <ContentInput key={key} node={node} onEvent={onEvent} />;
    const props: Record<string, unknown> = { ...domProps(node), key };
    if (node.click) {
      props.onClick = (event: { stopPropagation(): void }) => {
        event.stopPropagation();
        onEvent({ path: node.path, event: 'click' });
      };
    }
    if (node.change) {
      props.onChange = (event: { target: { value: string } }) => onEvent({ path: node.path, event: 'change', value: event.target.value });
    }
    return node.tag === 'input' ? createElement('input', props) : createElement(node.tag, props, ...children);
  });
}

export function MenuContentView({ content, onEvent }: MenuContentViewProps) {
  return <>{draw(content, onEvent)}</>;
}
