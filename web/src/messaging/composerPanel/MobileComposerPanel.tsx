// The panel under the mobile composer's input: the resize handle, the emoji picker and the
// attachment panel, each kept once opened and hidden while the other is shown.
import { useEffect, useState, type ReactNode, type RefObject } from 'react';
import { useTranslation } from '../../shell/i18n';
import { composerPicker } from '../composer/picker';
import { AttachmentPanel } from './AttachmentPanel';
import { PANEL_CLASS, useComposerPanel, type ComposerPanelController } from './useComposerPanel';
import { useComposerPanelResize } from './useComposerPanelResize';
import './attachmentPanel.css';

export const useMobileComposerPanel = useComposerPanel;

export const DOCKED_CLASS = 'mobile-composer-docked';
export const COMPOSER_HEIGHT_VAR = '--mobile-composer-height';

/**
 * While the docked composer is shown, the document knows how much of the window's bottom it covers
 * (the window's height minus the top of the message input container), so the messages can end above it.
 */
export function useDockedComposer(containerRef: RefObject<HTMLElement | null>, active: boolean): void {
  useEffect(() => {
    const box = containerRef.current?.closest<HTMLElement>('.message-input-container') ?? containerRef.current;
    if (!active || !box) return;
    const doc = document.documentElement;
    let last = '';
    const write = () => {
      const value = `${Math.max(0, Math.round(window.innerHeight - box.getBoundingClientRect().top))}px`;
      if (value !== last) doc.style.setProperty(COMPOSER_HEIGHT_VAR, (last = value));
    };
    doc.classList.add(DOCKED_CLASS);
    write();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(write);
    observer?.observe(box);
    window.addEventListener('resize', write);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', write);
      doc.classList.remove(DOCKED_CLASS);
      doc.style.removeProperty(COMPOSER_HEIGHT_VAR);
    };
  }, [containerRef, active]);
}

/** In the mobile layout the input row and the panel share one container that slides as a whole. */
export function ComposerRowFrame({ mobile, containerRef, panel, children }: { mobile: boolean; containerRef: RefObject<HTMLDivElement | null>; panel: ReactNode; children: ReactNode }) {
  useDockedComposer(containerRef, mobile);
  if (!mobile) return <>{children}</>;
  return (
    <div ref={containerRef} className="mobile-composer">
      {children}
      {panel}
    </div>
  );
}

export interface MobileComposerPanelProps {
  controller: ComposerPanelController;
  emojiOnly: boolean;
  onPick(value: string): void;
  onBackspace(): boolean;
  files: readonly File[];
  onAttach(files: File[]): void;
  onRemove(index: number): void;
  onReplace?(index: number, file: File): void;
  onCreatePoll?(): void;
}

export function MobileComposerPanel({ controller, emojiOnly, onPick, onBackspace, files, onAttach, onRemove, onReplace, onCreatePoll }: MobileComposerPanelProps) {
  const { panel, height, setHeight, containerRef, close } = controller;
  const resize = useComposerPanelResize(panel !== 'none', height, setHeight, containerRef);
  const [opened, setOpened] = useState<{ emoji: boolean; attachments: boolean }>({ emoji: false, attachments: false });
  useEffect(() => {
    if (panel !== 'none' && !opened[panel]) setOpened((o) => ({ ...o, [panel]: true }));
  }, [panel]);
  const Picker = composerPicker();
  const { t } = useTranslation();
  return (
    <div className={PANEL_CLASS} hidden={panel === 'none'}>
      <button
        type="button"
        className="mobile-composer-panel__handle"
        aria-label={t.messages.attachPanel.resize}
        onPointerDown={resize.onPointerDown}
        onPointerMove={resize.onPointerMove}
        onPointerUp={resize.onPointerUp}
        onPointerCancel={resize.onPointerCancel}
        onClick={resize.onClick}
      />
      {(opened.emoji || panel === 'emoji') && Picker && (
        <div className="mobile-composer-panel__content" hidden={panel !== 'emoji'}>
          <Picker emojiOnly={emojiOnly} onPick={onPick} onClose={close} onBackspace={onBackspace} />
        </div>
      )}
      {(opened.attachments || panel === 'attachments') && (
        <div className="mobile-composer-panel__content" hidden={panel !== 'attachments'}>
          <AttachmentPanel
            active={panel === 'attachments'}
            files={files}
            onAttach={onAttach}
            onRemove={onRemove}
            onReplace={onReplace}
            compact={height < 400}
            onCreatePoll={
              onCreatePoll &&
              (() => {
                close();
                onCreatePoll();
              })
            }
          />
        </div>
      )}
    </div>
  );
}
