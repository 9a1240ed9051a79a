// The poll card inside a message: the answers as check boxes or radio buttons, the results once
// the viewer voted (or asked, or the poll closed), voting, retracting and the author's close.
// The state is read when the card shows and whenever the message's poll revision changes; a
// state older than one already taken is ignored.
import { useCallback, useEffect, useReducer, useRef, type MouseEvent } from 'react';
import { formatNumber, formatTranslation, translate, useTranslation } from '../../shell/i18n';
import type { Poll } from '../records';
import { pollApi } from './api';

export interface PollCardState {
  received: Poll | null;
  /** The highest revision taken so far. */
  revision: number;
  selection: number[];
  changed: boolean;
  showResults: boolean;
  busy: boolean;
  confirming: boolean;
  error: string;
}

export type PollAction =
  | { type: 'received'; poll: Poll; fromAnswer?: boolean }
  | { type: 'toggle'; index: number; multiple: boolean }
  | { type: 'busy' | 'idle' | 'toggleResults' | 'confirm' | 'cancelConfirm' }
  | { type: 'error'; text: string };

export const initialPollState: PollCardState = { received: null, revision: -1, selection: [], changed: false, showResults: false, busy: false, confirming: false, error: '' };

export function pollReducer(s: PollCardState, a: PollAction): PollCardState {
  switch (a.type) {
    case 'received': {
      if (a.poll.revision < s.revision) return s;
      const selected = a.poll.selected ?? [];
      if (a.fromAnswer) return { ...s, received: a.poll, revision: a.poll.revision, selection: selected, changed: false, showResults: true, confirming: false, busy: false, error: '' };
      return { ...s, received: a.poll, revision: a.poll.revision, selection: s.changed ? s.selection : selected };
    }
    case 'toggle': {
      const has = s.selection.includes(a.index);
      const selection = a.multiple ? (has ? s.selection.filter((i) => i !== a.index) : [...s.selection, a.index].sort((x, y) => x - y)) : [a.index];
      return { ...s, selection, changed: true };
    }
    case 'busy':
      return { ...s, busy: true, error: '' };
    case 'idle':
      return { ...s, busy: false };
    case 'toggleResults':
      return { ...s, showResults: !s.showResults };
    case 'confirm':
      return { ...s, confirming: true };
    case 'cancelConfirm':
      return { ...s, confirming: false };
    case 'error':
      return { ...s, busy: false, error: a.text };
  }
}

/** round(votes × 100 / voters); 0 without voters. */
export const pollPercent = (votes: number, voters: number) => (voters > 0 ? Math.round((votes * 100) / voters) : 0);

const sameList = (a: number[], b: number[]) => a.length === b.length && a.every((v, i) => v === b[i]);

/** What the card shows for a state and the message's own poll. */
export function pollView(s: PollCardState, messagePoll: Poll) {
  const poll = s.received && s.received.revision >= messagePoll.revision ? s.received : messagePoll;
  const closed = !!poll.closed_at;
  const voted = (s.received?.selected ?? []).length > 0;
  const results = s.showResults || voted || closed;
  const controlsOff = s.busy || closed || !s.received;
  const voteDisabled = s.busy || !s.received || s.selection.length === 0 || (voted && sameList(s.selection, s.received.selected ?? []));
  return { poll, closed, voted, results, controlsOff, voteDisabled };
}

const messageOf = (e: unknown) => (e instanceof Error && e.message ? e.message : '');

export function PollCard({ messageId, poll: messagePoll, isAuthor, api = pollApi }: { messageId: number; poll: Poll; isAuthor: boolean; api?: typeof pollApi }) {
  const [s, dispatch] = useReducer(pollReducer, initialPollState);
  const { t: dictionary, language } = useTranslation();
  const t = dictionary.messages.poll;
  const live = useRef(true);
  const reading = useRef<AbortController | null>(null);
  const busy = useRef(false);

  const read = useCallback(() => {
    reading.current?.abort();
    const controller = new AbortController();
    reading.current = controller;
    api.getPoll(messageId, controller.signal).then(
      (poll) => !controller.signal.aborted && dispatch({ type: 'received', poll }),
      (e: unknown) => !controller.signal.aborted && dispatch({ type: 'error', text: messageOf(e) || translate().messages.poll.loadFailed }),
    );
  }, [api, messageId]);

  useEffect(() => {
    live.current = true;
    read();
    return () => {
      live.current = false;
      reading.current?.abort();
    };
  }, [read, messagePoll.revision]);

  const view = pollView(s, messagePoll);
  const { poll } = view;

  const run = (request: () => Promise<Poll>) => {
    if (busy.current) return;
    busy.current = true;
    dispatch({ type: 'busy' });
    Promise.resolve()
      .then(request)
      .then(
      (state) => {
        busy.current = false;
        if (live.current) dispatch({ type: 'received', poll: state, fromAnswer: true });
      },
      (e: unknown) => {
        busy.current = false;
        if (!live.current) return;
        dispatch({ type: 'error', text: messageOf(e) || translate().messages.poll.saveFailed });
        read();
      },
    );
  };

  const counts = s.received?.counts ?? [];
  const voters = s.received?.total_voters ?? 0;
  const stop = (e: MouseEvent) => e.stopPropagation();
  return (
    <div className={`poll-card${view.closed ? ' is-closed' : ''}`} data-poll-id={messageId} onClick={stop} onContextMenu={stop}>
      <div className="poll-card__head">
        <span className="poll-card__icon" aria-hidden="true">
          📊
        </span>
        <span>{t.poll}</span>
        {view.closed && <span className="poll-card__closed">{t.closed}</span>}
      </div>
      <div className="poll-card__question">{poll.question}</div>
      <div className="poll-card__hint">{poll.multiple ? t.multiple : t.single}</div>
      <div className="poll-card__options" role="group" aria-label={t.options}>
        {poll.options.map((option, i) => {
          const votes = typeof counts[i] === 'number' ? counts[i] : 0;
          const percent = pollPercent(votes, voters);
          return (
            <label key={i} className="poll-card__option">
              <input
                type={poll.multiple ? 'checkbox' : 'radio'}
                name={`poll-${messageId}`}
                checked={s.selection.includes(i)}
                disabled={view.controlsOff}
                onChange={() => dispatch({ type: 'toggle', index: i, multiple: poll.multiple })}
              />
              <span className="poll-card__text">{option}</span>
              {view.results && (
                <>
                  <span className="poll-card__bar" aria-hidden="true">
                    <span style={{ width: `${percent}%` }} />
                  </span>
                  {s.received && (
                    <span className="poll-card__percent" title={String(votes)}>
                      {percent}%
                    </span>
                  )}
                </>
              )}
            </label>
          );
        })}
      </div>
      {!view.closed && (
        <div className="poll-card__buttons">
          <button type="button" className="poll-card__vote" disabled={view.voteDisabled} onClick={() => run(() => api.votePoll(messageId, s.selection))}>
            {s.busy ? t.saving : view.voted ? t.update : t.vote}
          </button>
          {view.voted && (
            <button type="button" className="poll-card__retract" disabled={s.busy} onClick={() => run(() => api.votePoll(messageId, []))}>
              {t.retract}
            </button>
          )}
          {!view.voted && (
            <button type="button" className="poll-card__results" onClick={() => dispatch({ type: 'toggleResults' })}>
              {s.showResults ? t.hideResults : t.results}
            </button>
          )}
        </div>
      )}
      <div className="poll-card__footer">
        <span aria-live="polite">{s.received ? formatTranslation(t.participants, { count: formatNumber(voters, language) }) : t.loading}</span>
        {isAuthor && !view.closed && (
          <button type="button" className="poll-card__close" disabled={s.busy} onClick={() => dispatch({ type: 'confirm' })}>
            {t.close}
          </button>
        )}
      </div>
      {s.confirming && !view.closed && (
        <div className="poll-card__confirm" role="alertdialog" aria-label={t.close}>
          <span>{t.confirm}</span>
          <button type="button" onClick={() => dispatch({ type: 'cancelConfirm' })}>
            {dictionary.common.cancel}
          </button>
          <button type="button" className="poll-card__confirm-close" disabled={s.busy} onClick={() => run(() => api.closePoll(messageId))}>
            {t.doClose}
          </button>
        </div>
      )}
      {s.error && (
        <div className="poll-card__error" role="alert">
          {s.error}{' '}
          <button
            type="button"
            onClick={() => {
              dispatch({ type: 'error', text: '' });
              read();
            }}
          >
            {dictionary.errors.retry}
          </button>
        </div>
      )}
    </div>
  );
}
