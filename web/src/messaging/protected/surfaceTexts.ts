// The texts of the protected chat surface (from the dictionaries) and the status line's table.
import { dictionaryText } from '../../shell/api/deps';
import type { ProtectedView } from './pair';

export const surfaceText = {
  open: () => dictionaryText('protected.chat.open'),
  close: () => dictionaryText('protected.chat.close'),
  title: () => dictionaryText('protected.chat.title'),
  groupTitle: () => dictionaryText('protected.chat.groupTitle'),
  compareGroup: () => dictionaryText('protected.verify.compareGroup'),
  undecryptable: () => dictionaryText('protected.chat.undecryptable'),
  unknownMember: () => dictionaryText('protected.chat.unknownMember'),
  placeholder: () => dictionaryText('protected.chat.placeholder'),
  send: () => dictionaryText('protected.chat.send'),
  verify: () => dictionaryText('protected.verify.verify'),
  verified: () => dictionaryText('protected.verify.verified'),
  compare: () => dictionaryText('protected.verify.compare'),
  strict: () => dictionaryText('protected.verify.strict'),
  peerCode: () => dictionaryText('protected.verify.peerCode'),
  confirm: () => dictionaryText('protected.verify.confirm'),
  mismatch: () => dictionaryText('protected.verify.mismatch'),
  verifyFailed: () => dictionaryText('protected.verify.failed'),
  verifyToSend: () => dictionaryText('protected.verify.toSend'),
  savedHere: () => dictionaryText('protected.chat.savedHere'),
  copy: () => dictionaryText('protected.chat.copy'),
  removeFile: () => dictionaryText('protected.chat.removeFile'),
  fileRefused: () => dictionaryText('protected.chat.fileRefused'),
  decrypting: () => dictionaryText('protected.chat.decrypting'),
  downloadFailed: () => dictionaryText('protected.chat.downloadFailed'),
  recovered: () => dictionaryText('protected.chat.recovered'),
  backToChat: () => dictionaryText('protected.chat.backToChat'),
  recoveredFailed: () => dictionaryText('protected.chat.recoveredFailed'),
  handoffFailed: () => dictionaryText('protected.chat.handoffFailed'),
  handoffHere: () => dictionaryText('protected.chat.handoffHere'),
};

const STATUS: Array<[string[], () => string]> = [
  [['dm_federated_host_unavailable'], () => dictionaryText('protected.status.hostUnavailable')],
  [['dm_group_membership_changed'], () => dictionaryText('protected.status.membershipChanged')],
  [['dm_group_local_session_missing'], () => dictionaryText('protected.status.groupKeysMissing')],
  [['dm_device_binding_changed', 'dm_device_not_authorized', 'dm_encryption_session_changed'], () => dictionaryText('protected.status.keysChanged')],
  [['invalid_dm_checkpoint', 'dm_local_storage_key_missing', 'invalid_dm_session'], () => dictionaryText('protected.status.unreadable')],
  [['dm_device_approval_required'], () => dictionaryText('protected.status.approvalRequired')],
  [['dm_group_device_unavailable'], () => dictionaryText('protected.status.membersWaiting')],
  [['dm_peer_device_unavailable'], () => dictionaryText('protected.status.peerWaiting')],
];

/** The status line for a view, or null when none shows (the verification panel speaks instead). */
export function statusLine(view: ProtectedView, sendError: string | null): string | null {
  if (view.mode === 'checking') return dictionaryText('protected.status.checking');
  if (view.mode === 'legacy') return dictionaryText('protected.status.legacy');
  const code = view.error ?? sendError;
  const row = code ? STATUS.find(([codes]) => codes.includes(code)) : undefined;
  if (row) return row[1]();
  if (view.trust.strict && !view.trust.verified && view.trust.code) return null;
  if (view.pending) return dictionaryText('protected.status.queued');
  if (code) return dictionaryText('protected.status.failed');
  if (!view.ready) return dictionaryText('protected.status.connecting');
  return null;
}

const CUSTOM_EMOJI = /<:[A-Za-z0-9_-]{1,100}:[0-9]{1,9}>/g;

/**
 * Cuts the draft to the limit without leaving a lone high surrogate at the end or half of a custom
 * emoji: a picked emoji that does not fit is left out whole.
 */
export function cutToLimit(text: string, limit = 4000): string {
  if (text.length <= limit) return text;
  let cut = text.slice(0, limit);
  const last = cut.charCodeAt(cut.length - 1);
  if (last >= 0xd800 && last <= 0xdbff) cut = cut.slice(0, -1);
  for (const token of text.matchAll(CUSTOM_EMOJI)) {
    const start = token.index!;
    if (start >= cut.length) break;
    if (start + token[0].length > cut.length) return cut.slice(0, start).trimEnd();
  }
  return cut;
}
