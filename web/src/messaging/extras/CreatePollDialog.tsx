// The dialog that creates a poll in the open conversation, opened from the composer's
// attachment menu: a question, 2 to 10 distinct answers and the multiple-answer switch.
import { useRef, useState } from 'react';
import { formatTranslation, useTranslation } from '../../shell/i18n';
import { ModalForm } from '../../shell/kit/ModalForm';
import type { MessageRecord } from '../records';
import { pollApi, type PollDraft } from './api';

export const QUESTION_MAX = 300;
export const OPTION_MAX = 100;
export const OPTIONS_MAX = 10;

/** Whether two non-empty answers are equal once trimmed and compared without case. */
export function hasDuplicateOptions(options: string[]): boolean {
  const seen = new Set<string>();
  for (const o of options) {
    const key = o.trim().toLocaleLowerCase();
    if (!key) continue;
    if (seen.has(key)) return true;
    seen.add(key);
  }
  return false;
}

/** The poll to send, or null while the dialog's values cannot make one. */
export function pollDraft(question: string, options: string[], multiple: boolean): PollDraft | null {
  const q = question.trim();
  const answers = options.map((o) => o.trim());
  if (!q || answers.some((a) => !a) || hasDuplicateOptions(answers)) return null;
  return { question: q, options: answers, multiple };
}

export interface CreatePollDialogProps {
  channelId: number;
  /** Whether the conversation can still be sent to. */
  canSend: () => boolean;
  onCreated: (message: MessageRecord) => void;
  onClose: () => void;
  create?: (channelId: number, poll: PollDraft) => Promise<MessageRecord | null>;
}

export function CreatePollDialog({ channelId, canSend, onCreated, onClose, create = pollApi.createPoll }: CreatePollDialogProps) {
  const { t: dictionary } = useTranslation();
  const t = dictionary.messages.poll;
  const [question, setQuestion] = useState('');
  const [options, setOptions] = useState(['', '']);
  const [multiple, setMultiple] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const list = useRef<HTMLOListElement>(null);
  const draft = pollDraft(question, options, multiple);
  const duplicate = hasDuplicateOptions(options);
  const close = () => !busy && onClose();

  const submit = () => {
    if (!draft || busy) return;
    if (!canSend()) return setError(t.unavailable);
    setBusy(true);
    setError('');
    create(channelId, draft).then(
      (message) => {
        setBusy(false);
        if (message) onCreated(message);
        onClose();
      },
      (e: unknown) => {
        setBusy(false);
        setError(!canSend() ? t.unavailable : e instanceof Error && e.message ? e.message : t.createFailed);
      },
    );
  };

  const addOption = () => {
    setOptions((o) => (o.length < OPTIONS_MAX ? [...o, ''] : o));
    requestAnimationFrame(() => list.current?.querySelector<HTMLInputElement>('li:last-child input')?.focus());
  };

  return (
    <ModalForm
      title={t.create}
      subtitle={t.createSubtitle}
      onClose={close}
      footer={
        <>
          <button type="button" className="poll-dialog__cancel" disabled={busy} onClick={close}>
            {dictionary.common.cancel}
          </button>
          <button type="button" className="poll-dialog__create" disabled={!draft || busy} onClick={submit}>
            {busy ? t.creating : t.create}
          </button>
        </>
      }
    >
      <div className="poll-dialog">
        <label className="poll-dialog__question">
          <textarea
            data-autofocus
            rows={2}
            maxLength={QUESTION_MAX}
            aria-label={t.question}
            placeholder={t.questionPlaceholder}
            value={question}
            onChange={(e) => setQuestion(e.target.value.slice(0, QUESTION_MAX))}
          />
          <span className="poll-dialog__counter">{`${[...question].length}/${QUESTION_MAX}`}</span>
        </label>
        <div className="poll-dialog__options-head">
          <span>{t.options}</span>
          <span className="poll-dialog__counter">{`${options.length}/${OPTIONS_MAX}`}</span>
        </div>
        <ol className="poll-dialog__options" ref={list}>
          {options.map((value, i) => (
            <li key={i}>
              <span aria-hidden="true">{i + 1}.</span>
              <input
                maxLength={OPTION_MAX}
                value={value}
                aria-label={formatTranslation(t.option, { n: i + 1 })}
                placeholder={formatTranslation(t.option, { n: i + 1 })}
                onChange={(e) => {
                  const next = e.target.value.slice(0, OPTION_MAX);
                  setOptions((o) => o.map((x, j) => (j === i ? next : x)));
                }}
              />
              <button type="button" aria-label={formatTranslation(t.removeOption, { n: i + 1 })} disabled={options.length <= 2} onClick={() => setOptions((o) => o.filter((_, j) => j !== i))}>
                ✕
              </button>
            </li>
          ))}
        </ol>
        {options.length < OPTIONS_MAX && (
          <button type="button" className="poll-dialog__add" onClick={addOption}>
            {t.addOption}
          </button>
        )}
        {duplicate && (
          <p className="poll-dialog__error" role="alert">
            {t.duplicate}
          </p>
        )}
        <label className="poll-dialog__switch">
          <input type="checkbox" role="switch" checked={multiple} onChange={(e) => setMultiple(e.target.checked)} />
          <span>
            {t.multipleAnswers}
            <small>{t.multipleHint}</small>
          </span>
        </label>
        <p className="poll-dialog__note">{t.note}</p>
        {error && (
          <p className="poll-dialog__error" role="alert">
            {error}
          </p>
        )}
      </div>
    </ModalForm>
  );
}
