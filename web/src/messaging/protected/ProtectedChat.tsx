// The protected chat of a direct conversation: its own surface beside the ordinary chat. It keeps
// the conversation's view current, and its draft lives in memory only, per conversation: text
// typed here never reaches the ordinary chat's drafts or the disk.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { currentSession } from '../../shell/api/requestCore';
import { signedInDmUserId } from '../dmEncryptionIdentity';
import { saveDownloadedBlob } from '../media/downloads';
import { seams } from '../seams';
import { DM_ATTACHMENT_MAX } from './attachments';
import { announceProtectedFrame, onProtectedFrameCue } from './frameCue';
import { DmHandoffRequest } from './HandoffRequest';
import { apiRequest } from '../../shell/api/api';
import { GroupConversation } from './group';
import { CHECKING_VIEW, PairConversation, type HistoryItem, type ProtectedView, type RecoveredItem } from './pair';
import { MessageComposer } from '../composer/MessageComposer';
import { ProtectedMessageList } from './ProtectedMessageList';
import { conversationId } from './store';
import { cutToLimit, statusLine, surfaceText as t } from './surfaceTexts';
import './protectedChat.css';

const REFRESH_MS = 3000;
const WARM_MS = 100;
const RECOVERED_PAGE = 100;
const drafts = new Map<string, string>();

/** The draft of a protected conversation (memory only). */
export const protectedDraft = (conversation: string) => drafts.get(conversation) ?? '';

/** A direct conversation names its peer (`federated` when the peer lives on another host); a group conversation has none. */
type Props = { channelId: number; peerUserId: number | null; peerName: string; ownName: string; federated?: boolean };
type Conversation = PairConversation | GroupConversation;

function useProtectedConversation(channelId: number, peerUserId: number | null, federated: boolean) {
  const [view, setView] = useState<ProtectedView>(CHECKING_VIEW);
  const chat = useRef<Conversation | null>(null);
  const running = useRef<Promise<void> | null>(null);
  const synced = useRef<ProtectedView>(CHECKING_VIEW);
  const controller = useRef<AbortController | null>(null);

  useEffect(() => {
    // A pair across hosts runs the group protocol, relayed by the host keeping the conversation.
    const conversation = peerUserId === null || federated ? new GroupConversation(channelId, federated) : new PairConversation(channelId, peerUserId);
    const abort = new AbortController();
    // Once a message is on the server, the conversation's other readers are told to read it now.
    conversation.onSent = () => announceProtectedFrame(channelId);
    chat.current = conversation;
    controller.current = abort;
    running.current = null;
    setView(CHECKING_VIEW);
    return () => {
      abort.abort(new DOMException('Chat closed', 'AbortError'));
      if (chat.current === conversation) chat.current = null;
    };
  }, [channelId, peerUserId, federated]);

  // One refresh at a time; a refresh asked for meanwhile shares the running one.
  const refresh = useCallback((): Promise<void> => {
    const conversation = chat.current;
    const abort = controller.current;
    if (!conversation || !abort || abort.signal.aborted) return Promise.resolve();
    running.current ??= conversation
      .sync(abort.signal)
      .then((next) => {
        if (chat.current !== conversation) return;
        const moved = next.messages !== synced.current.messages;
        synced.current = next;
        setView(next);
        // The history changed: one more read at the new cursor follows shortly (out of the way of
        // an answer being typed), so that the browser has asked the host's leave for that address
        // and the next cued read is one round trip.
        if (moved && next.mode === 'protected') setTimeout(() => void refresh(), WARM_MS);
      })
      .finally(() => {
        running.current = null;
      });
    return running.current;
  }, []);

  useEffect(() => {
    void refresh();
    let tick = 0;
    const timer = setInterval(() => {
      tick += 1;
      if (document.visibilityState !== 'hidden' || tick % 10 === 0) void refresh();
    }, REFRESH_MS);
    const now = () => void refresh();
    const visible = () => document.visibilityState === 'visible' && now();
    // A cue may come while a refresh is past reading the server: one more runs after it.
    const cued = () => void (running.current ?? Promise.resolve()).catch(() => {}).then(refresh);
    const stopCue = onProtectedFrameCue(channelId, cued);
    window.addEventListener('online', now);
    document.addEventListener('visibilitychange', visible);
    return () => {
      stopCue();
      clearInterval(timer);
      window.removeEventListener('online', now);
      document.removeEventListener('visibilitychange', visible);
    };
  }, [channelId, peerUserId, refresh]);

  // An action on the chat object of this render; refused once the chat changed.
  const act = useCallback(async (run: (c: Conversation, signal: AbortSignal) => Promise<void>) => {
    const conversation = chat.current;
    const abort = controller.current;
    if (!conversation || !abort || abort.signal.aborted) throw new Error('dm_protection_unavailable');
    await run(conversation, abort.signal);
    await running.current;
    if (chat.current === conversation) await refresh();
  }, [refresh]);

  return { view, setView, refresh, act };
}

/** The transfer request offered in the chat of a device the account has not approved yet. */
function HandoffOffer({ onActive }: { onActive: () => void }) {
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  const abort = useRef<AbortController | null>(null);
  useEffect(() => () => abort.current?.abort(), []);
  const run = (operation: (signal: AbortSignal) => Promise<void>) => {
    if (busy) return;
    abort.current = new AbortController();
    const { signal } = abort.current;
    setBusy(true);
    setNote(null);
    operation(signal)
      .catch(() => !signal.aborted && setNote(t.handoffFailed()))
      .finally(() => !signal.aborted && setBusy(false));
  };
  return (
    <section className="protected-chat__handoff" data-testid="protected-handoff">
      <p>{t.handoffHere()}</p>
      <DmHandoffRequest busy={busy} run={run} note={setNote} failed={() => setNote(t.handoffFailed())} onActive={onActive} />
      {note && <p role="status" className="protected-chat__note">{note}</p>}
    </section>
  );
}

function errorCode(error: unknown): string {
  return error instanceof Error ? error.message : 'dm_protection_unavailable';
}

/** `group`: the chat of a group conversation (a pair across hosts runs the group protocol but has one contact). */
function VerificationPanel({ view, act, group }: { view: ProtectedView; act: ReturnType<typeof useProtectedConversation>['act']; group: boolean }) {
  const [code, setCode] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  return (
    <div className="protected-chat__verify" data-testid="protected-verify">
      {view.trust.code && (
        <>
          <p>{group ? t.compareGroup() : t.compare()}</p>
          <output className="protected-chat__code" data-testid="protected-code">{view.trust.code}</output>
        </>
      )}
      <label className="protected-chat__switch">
        <input
          type="checkbox"
          checked={view.trust.strict}
          onChange={(e) => {
            const strict = e.target.checked;
            setProblem(null);
            act((c, signal) => c.setStrictTrust(strict, signal)).catch(() => setProblem(t.verifyFailed()));
          }}
        />
        {t.strict()}
      </label>
      {view.trust.strict && !view.trust.verified && (
        <form
          className="protected-chat__confirm"
          onSubmit={(e) => {
            e.preventDefault();
            setProblem(null);
            act((c, signal) => c.confirmVerificationCode(code, signal))
              .then(() => setCode(''))
              .catch((error) => setProblem(errorCode(error) === 'dm_verification_code_mismatch' ? t.mismatch() : t.verifyFailed()));
          }}
        >
          <input
            aria-label={t.peerCode()}
            placeholder={t.peerCode()}
            maxLength={80}
            value={code}
            onChange={(e) => setCode(e.target.value)}
          />
          <button type="submit" className="kit-button kit-button--primary protected-chat__small">{t.confirm()}</button>
        </form>
      )}
      {problem && <p role="alert" className="protected-chat__problem">{problem}</p>}
    </div>
  );
}

type Act = ReturnType<typeof useProtectedConversation>['act'];

/** Decrypts a message's file and hands it to the media client's saving. */
type Shown = Pick<HistoryItem, 'id' | 'createdAt' | 'content' | 'fromMe' | 'groupId' | 'senderId' | 'attachment' | 'undelivered' | 'failed' | 'emojis' | 'disclosure'>;
type LoadFile = (c: Conversation, signal: AbortSignal) => Promise<File>;

function AttachmentButton({ item, act, load }: { item: Shown; act: Act; load: LoadFile }) {
  const [state, setState] = useState<'idle' | 'running' | 'failed'>('idle');
  const [failure, setFailure] = useState('');
  const name = item.attachment!.name;
  const download = () => {
    if (state === 'running') return;
    setState('running');
    act(async (c, signal) => {
      const file = await load(c, signal);
      if (!(await saveDownloadedBlob(file, file.name, file.type))) throw new Error('dm_attachment_save_failed');
    }).then(() => setState('idle'), (error) => {
      setFailure(errorCode(error));
      setState('failed');
    });
  };
  return (
    <div className="protected-chat__file">
      <button type="button" className="protected-chat__download" data-testid="protected-download" disabled={state === 'running'}
        onClick={download}>
        {state === 'running' ? t.decrypting() : `⬇ ${name}`}
      </button>
      {state === 'failed' && (
        <span role="alert" className="protected-chat__problem" data-code={failure}>{t.downloadFailed()}</span>
      )}
    </div>
  );
}

/** Copying the text, and for a received message its report with the disclosure moderators verify. */
function MessageMenu({ item, author, at, onClose, reportable }: {
  item: Shown; author: string; at: { x: number; y: number }; onClose: () => void; reportable: boolean;
}) {
  const text = useDictionaryText();
  const menu = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    menu.current?.querySelector('button')?.focus();
    const away = (e: MouseEvent) => !menu.current?.contains(e.target as Node) && onClose();
    const escape = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    document.addEventListener('mousedown', away);
    document.addEventListener('keydown', escape);
    return () => {
      document.removeEventListener('mousedown', away);
      document.removeEventListener('keydown', escape);
    };
  }, [onClose]);
  const report = () => {
    const { disclosure, attachment } = item;
    seams().openReport({
      type: 'message', id: null, label: author, messageContent: item.content, privateMessage: disclosure ?? null,
      protectedAttachment: attachment && disclosure?.attachment_commitment
        ? { ...attachment, attachment_commitment: disclosure.attachment_commitment } : null,
    });
    onClose();
  };
  return (
    <div ref={menu} className="protected-chat__menu" role="menu" style={{ left: at.x, top: at.y }}>
      {item.content !== '' && (
        <button type="button" role="menuitem" onClick={() => {
          void navigator.clipboard?.writeText(item.content).catch(() => undefined);
          onClose();
        }}>{t.copy()}</button>
      )}
      {reportable && <button type="button" role="menuitem" onClick={report}>{text('reports.reportMessage')}</button>}
    </div>
  );
}

/** The names of a group's members, read once per open chat. */
function useMemberNames(channelId: number | null): Map<number, string> {
  const [names, setNames] = useState<Map<number, string>>(() => new Map());
  useEffect(() => {
    if (channelId === null) return;
    let live = true;
    type Detail = { members?: Array<{ user_id: number; username?: string; display_name?: string | null }> };
    apiRequest<Detail>(`/api/conversations/by-channel/${channelId}`, { cache: 'no-store' })
      .then((d) => live && setNames(new Map((d.members ?? []).map((m) => [m.user_id, (m.display_name || m.username || '').trim()]))))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [channelId]);
  return names;
}

export default function ProtectedChat({ channelId, peerUserId, peerName, ownName, federated = false }: Props) {
  const text = useDictionaryText();
  const { view, setView, refresh, act } = useProtectedConversation(channelId, peerUserId, federated);
  const key = useMemo(() => conversationId(currentSession().apiBase, signedInDmUserId() ?? 0, channelId), [channelId]);
  const [draft, setDraftState] = useState(() => drafts.get(key) ?? '');
  const [sending, setSending] = useState(false);
  const [sendError, setSendError] = useState<string | null>(null);
  const [panelOpen, setPanelOpen] = useState(false);
  const [file, setFile] = useState<File | null>(null);
  const [fileRefused, setFileRefused] = useState(false);
  const [recovered, setRecovered] = useState<RecoveredItem[] | null>(null);
  const [recoveredShown, setRecoveredShown] = useState(RECOVERED_PAGE);
  const [recoveredFailed, setRecoveredFailed] = useState(false);
  useEffect(() => setRecovered(null), [key]);
  const toggleRecovered = () => {
    setRecoveredFailed(false);
    if (recovered) {
      setRecovered(null);
      return;
    }
    act(async (c, signal) => {
      const items = await c.loadRecoveredHistory(signal);
      setRecoveredShown(RECOVERED_PAGE);
      setRecovered(items);
    }).catch(() => setRecoveredFailed(true));
  };
  const ownId = signedInDmUserId();
  const group = peerUserId === null;
  const names = useMemberNames(group ? channelId : null);
  const authorOf = useCallback((item: Shown) => {
    if (item.fromMe) return { userId: ownId, name: ownName };
    if (!group) return { userId: peerUserId, name: peerName };
    const id = item.senderId ?? null;
    return { userId: id, name: (id !== null ? names.get(id) : undefined) ?? t.unknownMember() };
  }, [ownId, ownName, peerUserId, peerName, group, names]);
  const [menu, setMenu] = useState<{ item: Shown; recovered: boolean; at: { x: number; y: number } } | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);
  useEffect(() => setMenu(null), [key, recovered]);
  const openMenu = (recoveredItem: boolean) => (item: Shown, x: number, y: number) => {
    const reportable = !recoveredItem && !item.fromMe && !!item.disclosure;
    if (item.content !== '' || reportable) setMenu({ item, recovered: recoveredItem, at: { x, y } });
  };
  // The file button and the saved-here note below a bubble.
  const liveControls = useCallback((item: HistoryItem): ReactNode => (
    <>
      {item.attachment && <AttachmentButton item={item} act={act} load={(c, signal) => c.downloadAttachment(item.id, signal)} />}
      {item.undelivered && <p className="protected-chat__note">{t.savedHere()}</p>}
      {item.failed && <p className="protected-chat__note protected-chat__undecryptable" role="note">{t.undecryptable()}</p>}
    </>
  ), [act]);
  const recoveredControls = useCallback((item: RecoveredItem): ReactNode => (
    item.attachment ? <AttachmentButton item={item} act={act} load={(c, signal) => c.downloadRecoveredAttachment(item, signal)} /> : null
  ), [act]);
  const recoveredItems = useMemo(() => recovered?.slice(-recoveredShown) ?? [], [recovered, recoveredShown]);

  useEffect(() => setDraftState(drafts.get(key) ?? ''), [key]);
  const setDraft = (value: string) => {
    const cut = cutToLimit(value);
    if (cut) drafts.set(key, cut);
    else drafts.delete(key);
    setDraftState(cut);
  };

  const needsVerification = view.trust.strict && !view.trust.verified && !!view.trust.code;
  const canSend = view.ready && !sending && (draft.trim() !== '' || file !== null);
  // One file of 1 byte to 8 MiB; several, an empty or a larger one are refused.
  const choose = (files: FileList | File[] | null | undefined) => {
    const list = files ? Array.from(files) : [];
    if (list.length === 0) return;
    const [one] = list;
    const fits = list.length === 1 && one.size >= 1 && one.size <= DM_ATTACHMENT_MAX;
    setFileRefused(!fits);
    if (fits) setFile(one);
  };
  const send = () => {
    if (!canSend) return;
    setSending(true);
    setSendError(null);
    const chosen = file;
    // A blank text goes as the empty text, which only a message with a file may have.
    const text = draft.trim() === '' ? '' : draft;
    act((c, signal) => c.queue(text, signal, chosen ?? undefined).then(() => {
      // What was typed while the message was sealed stays for the next one.
      if ((drafts.get(key) ?? '') === draft) setDraft('');
      setFile((now) => (now === chosen ? null : now));
      setView((v) => ({ ...v, pending: true, ready: false }));
    }))
      .catch((error) => setSendError(errorCode(error)))
      .finally(() => setSending(false));
  };

  const status = statusLine(view, sendError);
  const composerStatus = status ?? (needsVerification ? t.verifyToSend() : null);
  // A device not yet approved is offered the transfer instead; trying again changes nothing.
  const approval = view.error === 'dm_device_approval_required';
  const showRetry = !approval && !!(view.error || view.pending || sendError);

  // Above the input: the status line and the chosen file (or why it was refused).
  const composerTop = (
    <>
      {(!view.ready || sendError) && composerStatus && (
        <div className="protected-chat__status" role="status" data-testid="protected-status">
          <span>{composerStatus}</span>
          {showRetry && (
            <button type="button" className="kit-button kit-button--secondary protected-chat__small" onClick={() => {
              setSendError(null);
              void refresh();
            }}>{text('errors.retry')}</button>
          )}
        </div>
      )}
      {(file || fileRefused) && (
        <div className="protected-chat__chosen" data-testid="protected-file">
          {fileRefused ? (
            <span role="alert" className="protected-chat__problem">{t.fileRefused()}</span>
          ) : (
            <>
              <span className="protected-chat__chosen-name">{file!.name}</span>
              <button type="button" className="kit-button kit-button--secondary protected-chat__small" onClick={() => setFile(null)}>{t.removeFile()}</button>
            </>
          )}
        </div>
      )}
    </>
  );

  return (
    <div className="protected-chat" data-testid="protected-chat" data-ready={view.ready && !sending} data-mode={view.mode}>
      <div className="protected-chat__header">
        <span className="protected-chat__title">{recovered ? t.recovered() : group ? t.groupTitle() : t.title()}</span>
        {(view.recovered || recovered) && (
          <button type="button" className="kit-button kit-button--secondary protected-chat__small protected-chat__recovered-button" data-testid="protected-recovered" onClick={toggleRecovered}>
            {recovered ? t.backToChat() : t.recovered()}
          </button>
        )}
        {view.mode === 'protected' && !recovered && (
          <button type="button" className="kit-button kit-button--secondary protected-chat__small protected-chat__verify-button" onClick={() => setPanelOpen((o) => !o)}>
            {view.trust.strict && view.trust.verified ? t.verified() : t.verify()}
          </button>
        )}
      </div>
      {recoveredFailed && <p role="alert" className="protected-chat__problem">{t.recoveredFailed()}</p>}
      {recovered && (
        <div className="protected-chat__recovered" data-testid="protected-recovered-history">
          <ProtectedMessageList key={`recovered:${key}`} listKey={`recovered:${key}`} channelId={channelId} ownId={ownId} group={group}
            items={recoveredItems} authorOf={authorOf} renderControls={recoveredControls} onMenu={openMenu(true)}
            canLoadMore={recovered.length > recoveredShown} onLoadMore={() => setRecoveredShown((n) => n + RECOVERED_PAGE)} />
        </div>
      )}
      {!recovered && <>
      {(panelOpen || needsVerification) && view.mode === 'protected' && <VerificationPanel view={view} act={act} group={group} />}
      {approval && view.messages.length === 0 ? (
        <div className="protected-chat__fill"><HandoffOffer onActive={() => void refresh()} /></div>
      ) : <>
        <ProtectedMessageList key={`live:${key}`} listKey={`live:${key}`} channelId={channelId} ownId={ownId} group={group}
          items={view.messages} authorOf={authorOf} renderControls={liveControls} onMenu={openMenu(false)} />
        {approval && <HandoffOffer onActive={() => void refresh()} />}
      </>}
      <div
        className="protected-chat__composer"
        onDragOver={(e) => {
          if (view.ready && e.dataTransfer.types.includes('Files')) e.preventDefault();
        }}
        onDrop={(e) => {
          if (!view.ready || e.dataTransfer.files.length === 0) return;
          e.preventDefault();
          choose(e.dataTransfer.files);
        }}
        // A pasted file of any kind is the message's file (the shared composer takes only images).
        onPasteCapture={(e) => {
          if (e.clipboardData.files.length === 0) return;
          e.preventDefault();
          e.stopPropagation();
          choose(e.clipboardData.files);
        }}
      >
        <MessageComposer
          inputClassName="protected-chat__input"
          value={draft}
          onChange={setDraft}
          onSend={send}
          placeholder={t.placeholder()}
          sendLabel={t.send()}
          sendDisabled={!canSend}
          hasContentForSend={draft.trim() !== '' || file !== null}
          emojiOnly
          suppressLinkPreviews
          showFileUpload
          onFileSelect={choose}
          onPasteFiles={choose}
          topSlot={composerTop}
        />
      </div>
      </>}
      {menu && (
        <MessageMenu item={menu.item} author={authorOf(menu.item).name} at={menu.at} onClose={closeMenu}
          reportable={!menu.recovered && !menu.item.fromMe && !!menu.item.disclosure} />
      )}
    </div>
  );
}
