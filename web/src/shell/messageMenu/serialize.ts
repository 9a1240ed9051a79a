// Custom menu content as data, so that the message-menu window can draw it: a small set of
// elements with their plain properties; the handlers stay in `main`, keyed by path and event.
import { Fragment, isValidElement, type ReactElement, type ReactNode } from 'react';
import { Icon } from '../kit/Icon';

export type MenuNodeTag = 'fragment' | 'icon' | 'div' | 'span' | 'label' | 'button' | 'input' | 'p';

export interface MenuElementNode {
  tag: MenuNodeTag;
  path: string;
  props: Record<string, unknown>;
  click: boolean;
  change: boolean;
  children: MenuNode[];
}

export type MenuNode = string | number | MenuElementNode;

export type MenuHandler = (event: unknown) => void;

export interface SerializedMenuContent {
  nodes: MenuNode[];
  /** By path, ":" and the event ("root.c.1:click"). */
  handlers: Map<string, MenuHandler>;
}

const HTML_TAGS: readonly string[] = ['div', 'span', 'label', 'button', 'input', 'p'];
const KEPT_PROPS: readonly string[] = [
  'name', 'className', 'title', 'type', 'disabled', 'min', 'max', 'step', 'value', 'color', 'variant',
  'aria-label', 'aria-hidden', 'ariaLabel', 'role',
];

const iconComponents = new Set<unknown>([Icon]);

class Unsupported extends Error {}

function tagOf(element: ReactElement): MenuNodeTag {
  if (element.type === Fragment) return 'fragment';
  if (iconComponents.has(element.type)) return 'icon';
  if (typeof element.type === 'string' && HTML_TAGS.includes(element.type)) return element.type as MenuNodeTag;
  throw new Unsupported();
}

function keptProps(props: Record<string, unknown>): Record<string, unknown> {
  const kept: Record<string, unknown> = {};
  for (const key of KEPT_PROPS) {
    const value = props[key];
    if (typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean') kept[key] = value;
  }
  if (props.style && typeof props.style === 'object') kept.style = JSON.parse(JSON.stringify(props.style));
  // The icon's name travels with it.
  if (typeof props.name !== 'string' && typeof props.icon === 'string') kept.name = props.icon;
  return kept;
}

function list(node: ReactNode, path: string, handlers: Map<string, MenuHandler>): MenuNode[] {
  if (Array.isArray(node)) {
    const out: MenuNode[] = [];
    node.forEach((child, index) => out.push(...one(child, `${path}.${index}`, handlers)));
    return out;
  }
  return one(node, path, handlers);
}

function one(node: ReactNode, path: string, handlers: Map<string, MenuHandler>): MenuNode[] {
  if (node === null || node === undefined || typeof node === 'boolean') return [];
  if (typeof node === 'string' || typeof node === 'number') return [node];
  if (Array.isArray(node)) return list(node, path, handlers);
  if (!isValidElement(node)) throw new Unsupported();
  const props = (node.props ?? {}) as Record<string, unknown>;
  const tag = tagOf(node);
  const click = typeof props.onClick === 'function';
  const change = typeof props.onChange === 'function';
  if (click) handlers.set(`${path}:click`, props.onClick as MenuHandler);
  if (change) handlers.set(`${path}:change`, props.onChange as MenuHandler);
  return [{ tag, path, props: keptProps(props), click, change, children: list(props.children as ReactNode, `${path}.c`, handlers) }];
}

/** The content as data, or null when it holds anything the menu window cannot draw. */
export function serializeMenuContent(content: ReactNode): SerializedMenuContent | null {
  const handlers = new Map<string, MenuHandler>();
  try {
    return { nodes: list(content, 'root', handlers), handlers };
  } catch (error) {
    if (error instanceof Unsupported) return null;
    throw error;
  }
}
