// Opens a context menu from outside the page, for the desktop end-to-end tests: installed only
// when the test harness has marked the page before its scripts ran (`window.__tuvimoE2E`).
import { createRoot } from 'react-dom/client';
import { ContextMenu } from '../contextMenu/ContextMenu';
import { menuWindowPool, prepareMessageMenuWindow } from './pool';

export interface E2EMenuHook {
  prepare(): Promise<string>;
  /** Opens a menu of those labels at a point of the page; answers the menu window's label. */
  open(x: number, y: number, labels: string[]): Promise<string>;
  chosen: string[];
  closed: number;
  fallbacks(): number;
}

declare global {
  interface Window {
    __tuvimoE2E?: boolean | E2EMenuHook;
  }
}

export function installE2EMenuHook(): void {
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  const hook: E2EMenuHook = {
    chosen: [],
    closed: 0,
    async prepare() {
      prepareMessageMenuWindow();
      const record = menuWindowPool().prepared;
      if (!record) throw new Error('no menu window');
      await record.window;
      return record.label;
    },
    async open(x, y, labels) {
      const label = await hook.prepare();
      const items = labels.map((text) => ({ id: text, label: text, onClick: () => void hook.chosen.push(text) }));
      root.render(
        <ContextMenu
          key={`${x},${y},${Date.now()}`}
          x={x}
          y={y}
          items={items}
          onClose={() => {
            hook.closed += 1;
            root.render(null);
          }}
        />,
      );
      return label;
    },
    fallbacks: () => document.querySelectorAll('.tuvimo-context-menu:not(.tuvimo-context-menu--native)').length,
  };
  window.__tuvimoE2E = hook;
}
