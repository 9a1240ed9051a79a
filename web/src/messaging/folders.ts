// Chat folders: tabs over the conversation list. The set lives on the server and is cached per
// account and server in local storage; every change shows at once and is then sent. Changes the
// server could not take (no network, 5xx) wait in a queue, also per account, and are replayed in
// order before any server state is adopted, so offline work is not lost and another device's
// changes are not flipped back.
import { apiRequest } from '../shell/api/api';
import { localGet, localRemove, localSet } from '../shell/core/storage';
import { scopedCacheKey } from './markup';
import { isRecord } from '../shell/core/isRecord';

export const ALL_FOLDER_ID = '__all__';
export const FOLDERS_CHANGED_EVENT = 'tuvimo_chat_folders_changed';
export const FOLDER_RULES = ['personal', 'groups', 'publics', 'unread', 'pinned', 'muted'] as const;
export type FolderRule = (typeof FOLDER_RULES)[number];

export interface ChatFolder {
  id: string;
  name: string;
  emoji?: string;
  position: number;
  isSystem: boolean;
  autoRules: FolderRule[];
  manualChatIds: string[];
  pinnedChatKeys: string[];
}

export interface FoldersState {
  folders: ChatFolder[];
  version: number;
}

export const foldersKey = () => scopedCacheKey('tuvimo_chat_folders');
export const activeFolderKey = () => scopedCacheKey('tuvimo_active_folder');
export const foldersSyncedKey = () => scopedCacheKey('tuvimo_chat_folders_synced');
export const pendingFoldersKey = () => scopedCacheKey('tuvimo_chat_folders_pending');

const texts = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const rules = (v: unknown) => texts(v).filter((r): r is FolderRule => (FOLDER_RULES as readonly string[]).includes(r));

const allFolder = (): ChatFolder => ({ id: ALL_FOLDER_ID, name: '', position: 0, isSystem: true, autoRules: [], manualChatIds: [], pinnedChatKeys: [] });
export const defaultFoldersState = (): FoldersState => ({ folders: [allFolder()], version: 1 });

function withAll(folders: ChatFolder[]): ChatFolder[] {
  const list = folders.some((f) => f.isSystem) ? folders : [allFolder(), ...folders];
  return [...list].sort((a, b) => a.position - b.position);
}

/** A server state (or a "folders:update") as the client holds it; null when it holds no folder list. */
export function normalizeFolders(data: unknown): FoldersState | null {
  if (!isRecord(data) || !Array.isArray(data.folders)) return null;
  const folders = data.folders.filter(isRecord).map(
    (f): ChatFolder => ({
      id: typeof f.id === 'string' || typeof f.id === 'number' ? String(f.id) : ALL_FOLDER_ID,
      name: typeof f.name === 'string' ? f.name : '',
      ...(typeof f.emoji === 'string' && f.emoji ? { emoji: f.emoji } : {}),
      position: typeof f.position === 'number' ? f.position : 0,
      isSystem: f.isSystem === true,
      autoRules: rules(f.autoRules),
      manualChatIds: texts(f.manualChatIds),
      pinnedChatKeys: texts(f.pinnedChatKeys),
    }),
  );
  return { folders: withAll(folders), version: typeof data.version === 'number' ? data.version : 1 };
}

export function loadLocalFolders(): FoldersState {
  const raw = localGet(foldersKey());
  if (!raw) return defaultFoldersState();
  try {
    const state = normalizeFolders(JSON.parse(raw));
    return state && state.folders.length > 0 ? state : defaultFoldersState();
  } catch (error) {
    console.error('Failed to load chat folders:', error);
    return defaultFoldersState();
  }
}

export function saveFolders(state: FoldersState): void {
  if (!localSet(foldersKey(), JSON.stringify(state))) console.error('Failed to save chat folders cache:', 'storage unavailable');
  window.dispatchEvent(new Event(FOLDERS_CHANGED_EVENT));
}

export function readActiveFolder(state: FoldersState = loadLocalFolders()): string {
  const id = localGet(activeFolderKey()) ?? ALL_FOLDER_ID;
  return state.folders.some((f) => f.id === id) ? id : (state.folders[0]?.id ?? ALL_FOLDER_ID);
}

export function setActiveFolder(id: string): void {
  localSet(activeFolderKey(), id);
  window.dispatchEvent(new Event(FOLDERS_CHANGED_EVENT));
}

const changed = (state: FoldersState, folders: ChatFolder[]): FoldersState => ({ folders, version: state.version + 1 });

// ---------------------------------------------------------------------------------------------
// Membership and counts

export interface ChatFacts {
  key: string;
  kind: 'direct' | 'group' | 'public';
  unread: number;
  muted?: boolean;
}

export function folderHolds(folder: ChatFolder, chat: ChatFacts, activePins: readonly string[]): boolean {
  if (folder.isSystem || folder.manualChatIds.includes(chat.key)) return true;
  return folder.autoRules.some((rule) => ruleMatches(rule, chat, activePins));
}

export function ruleMatches(rule: FolderRule, chat: ChatFacts, activePins: readonly string[]): boolean {
  switch (rule) {
    case 'personal':
      return chat.kind === 'direct';
    case 'groups':
      return chat.kind === 'group';
    case 'publics':
      return chat.kind === 'public';
    case 'unread':
      return chat.unread > 0;
    case 'pinned':
      return activePins.includes(chat.key);
    case 'muted':
      return chat.kind === 'public' && chat.muted === true;
  }
}

export function folderUnread(folder: ChatFolder, chats: readonly ChatFacts[], activePins: readonly string[]): number {
  return chats.reduce((sum, c) => sum + (folderHolds(folder, c, activePins) ? c.unread : 0), 0);
}

// ---------------------------------------------------------------------------------------------
// The queue of changes the server has not taken

export type PendingChange =
  | { op: 'create'; localId: string; name: string; emoji?: string; autoRules: FolderRule[] }
  | { op: 'update'; id: string; changes: { name?: string; emoji?: string | null; autoRules?: FolderRule[] } }
  | { op: 'delete'; id: string }
  | { op: 'reorder' }
  | { op: 'toggle' | 'pin'; id: string; chatKey: string; want: boolean };

export function readPending(): PendingChange[] {
  const raw = localGet(pendingFoldersKey());
  if (!raw) return [];
  try {
    const list = JSON.parse(raw);
    return Array.isArray(list) ? list.filter((e) => isRecord(e) && typeof e.op === 'string') : [];
  } catch {
    return [];
  }
}

function writePending(list: PendingChange[]): void {
  if (list.length === 0) localRemove(pendingFoldersKey());
  else localSet(pendingFoldersKey(), JSON.stringify(list));
}

const statusOf = (error: unknown) => (isRecord(error) && typeof error.status === 'number' ? error.status : undefined);
/** A refusal (4xx) is final; no answer or a 5xx may pass later. */
const refused = (error: unknown) => {
  const status = statusOf(error);
  return status !== undefined && status >= 400 && status < 500;
};

const send = <T = unknown>(method: string, path: string, body?: unknown) =>
  apiRequest<T>(path, { method, ...(body === undefined ? {} : { body: JSON.stringify(body) }) });

/** Sends one change; answers whether it was taken (false only for refusals; other failures throw). */
async function apply(change: PendingChange, ids: Map<string, string>, fresh: () => Promise<FoldersState>): Promise<void> {
  const id = (local: string) => ids.get(local) ?? local;
  switch (change.op) {
    case 'create': {
      const answer = await send<{ folder?: { id?: unknown } }>('POST', '/api/folders', { name: change.name, emoji: change.emoji ?? null, autoRules: change.autoRules });
      const serverId = answer?.folder?.id;
      if (typeof serverId === 'string' || typeof serverId === 'number') ids.set(change.localId, String(serverId));
      return;
    }
    case 'update':
      await send('PATCH', `/api/folders/${encodeURIComponent(id(change.id))}`, change.changes);
      return;
    case 'delete':
      await send('DELETE', `/api/folders/${encodeURIComponent(id(change.id))}`);
      return;
    case 'reorder': {
      const local = loadLocalFolders().folders.filter((f) => !f.isSystem).map((f) => id(f.id));
      const server = (await fresh()).folders.filter((f) => !f.isSystem).map((f) => f.id);
      const order = [...local.filter((x) => server.includes(x)), ...server.filter((x) => !local.includes(x))];
      await send('PUT', '/api/folders/reorder', { orderedIds: order });
      return;
    }
    case 'toggle':
    case 'pin': {
      const state = await fresh();
      const target = change.id === ALL_FOLDER_ID ? state.folders.find((f) => f.isSystem) : state.folders.find((f) => f.id === id(change.id));
      if (!target) return;
      const list = change.op === 'toggle' ? target.manualChatIds : target.pinnedChatKeys;
      // Sent only where the server still differs from the intent: another device's later change stays.
      if (list.includes(change.chatKey) === change.want) return;
      await send('POST', `/api/folders/${encodeURIComponent(target.id)}/${change.op}`, { chatKey: change.chatKey });
      return;
    }
  }
}

/** Replays the queue in order; answers false when a failure stopped it (the local state then stays). */
export async function replayPending(): Promise<boolean> {
  let list = readPending();
  const ids = new Map<string, string>();
  const fresh = async () => normalizeFolders(await send('GET', '/api/folders')) ?? defaultFoldersState();
  while (list.length > 0) {
    const [head, ...rest] = list;
    try {
      await apply(head!, ids, fresh);
    } catch (error) {
      if (!refused(error)) {
        // Later entries name the server ids of the folders made so far.
        writePending(list.map((e) => remap(e, ids)));
        return false;
      }
      console.error('Failed to replay a folder change on server:', error);
    }
    list = rest;
    writePending(list.map((e) => remap(e, ids)));
  }
  return true;
}

function remap(change: PendingChange, ids: Map<string, string>): PendingChange {
  if ('id' in change && ids.has(change.id)) return { ...change, id: ids.get(change.id)! };
  return change;
}

// ---------------------------------------------------------------------------------------------
// Fetching and the first sync

let fetching: Promise<FoldersState> | null = null;

function adopt(state: FoldersState): FoldersState {
  saveFolders(state);
  localSet(foldersSyncedKey(), '1');
  return state;
}

/** Replays what waits, then adopts the server's state; one at a time, callers share it. */
export function fetchFolders(): Promise<FoldersState> {
  fetching ??= (async () => {
    try {
      if (!(await replayPending())) return loadLocalFolders();
      const state = normalizeFolders(await send('GET', '/api/folders'));
      return state ? adopt(state) : loadLocalFolders();
    } catch (error) {
      console.error('Failed to fetch folders from server, using local cache:', error);
      return loadLocalFolders();
    } finally {
      fetching = null;
    }
  })();
  return fetching;
}

/** A "folders:update" from the server: adopted once nothing waits to be replayed. */
export async function handleFoldersUpdate(data: unknown): Promise<void> {
  const state = normalizeFolders(data);
  if (!state) return;
  if (readPending().length > 0) {
    await fetchFolders();
    return;
  }
  adopt(state);
}

/** Once per chat list: the local folders go to the server when they were never synced. */
export async function firstSync(): Promise<FoldersState> {
  const local = loadLocalFolders();
  if (localGet(foldersSyncedKey()) === '1' || local.folders.length <= 1) {
    localSet(foldersSyncedKey(), '1');
    return fetchFolders();
  }
  try {
    const state = normalizeFolders(await send('PUT', '/api/folders/sync', { folders: local.folders.filter((f) => !f.isSystem) }));
    return state ? adopt(state) : local;
  } catch (error) {
    console.error('Failed to migrate folders to server:', error);
    return local;
  }
}

// ---------------------------------------------------------------------------------------------
// Changes

/** Sends a change made locally; a failure that may pass later queues it, a refusal is logged. */
async function sendChange(change: PendingChange, log: string): Promise<boolean> {
  if (readPending().length > 0) {
    writePending([...readPending(), change]);
    void fetchFolders();
    return false;
  }
  try {
    await apply(change, new Map(), async () => normalizeFolders(await send('GET', '/api/folders')) ?? defaultFoldersState());
    await fetchFolders();
    return true;
  } catch (error) {
    console.error(log, error);
    if (!refused(error)) writePending([...readPending(), change]);
    return false;
  }
}

const localId = () => `local_${Date.now().toString(36)}_${Math.random().toString(36).slice(2, 5).padEnd(3, '0')}`;

export async function createFolder(name: string, emoji?: string, autoRules: FolderRule[] = []): Promise<string | null> {
  const trimmed = name.trim();
  if (!trimmed) return null;
  const state = loadLocalFolders();
  const folder: ChatFolder = {
    id: localId(),
    name: trimmed || 'Folder',
    ...(emoji ? { emoji } : {}),
    position: state.folders.length,
    isSystem: false,
    autoRules,
    manualChatIds: [],
    pinnedChatKeys: [],
  };
  saveFolders(changed(state, [...state.folders, folder]));
  const taken = await sendChange({ op: 'create', localId: folder.id, name: folder.name, emoji, autoRules }, 'Failed to create folder on server:');
  // The server's folder (or the local one) becomes the active tab.
  const now = loadLocalFolders();
  const made = taken ? [...now.folders].reverse().find((f) => !f.isSystem && f.name === folder.name) : now.folders.find((f) => f.id === folder.id);
  if (made) setActiveFolder(made.id);
  return made?.id ?? null;
}

export async function updateFolder(id: string, changes: { name?: string; emoji?: string; autoRules?: FolderRule[] }): Promise<void> {
  const state = loadLocalFolders();
  const sent: { name?: string; emoji?: string | null; autoRules?: FolderRule[] } = {};
  if (changes.name !== undefined) sent.name = changes.name.trim();
  if (changes.emoji !== undefined) sent.emoji = changes.emoji || null;
  if (changes.autoRules !== undefined) sent.autoRules = changes.autoRules;
  saveFolders(
    changed(
      state,
      state.folders.map((f) => {
        if (f.id !== id) return f;
        const next: ChatFolder = { ...f, ...(sent.name ? { name: sent.name } : {}), ...(sent.autoRules ? { autoRules: sent.autoRules } : {}) };
        if (sent.emoji !== undefined) {
          if (sent.emoji) next.emoji = sent.emoji;
          else delete next.emoji;
        }
        return next;
      }),
    ),
  );
  await sendChange({ op: 'update', id, changes: sent }, 'Failed to update folder on server:');
}

export async function deleteFolder(id: string): Promise<void> {
  const state = loadLocalFolders();
  const folder = state.folders.find((f) => f.id === id);
  if (!folder || folder.isSystem) return;
  if (readActiveFolder(state) === id) setActiveFolder(ALL_FOLDER_ID);
  saveFolders(changed(state, state.folders.filter((f) => f.id !== id).map((f, i) => ({ ...f, position: i }))));
  const queued = readPending();
  // A folder that never reached the server leaves nothing to send.
  if (queued.some((e) => e.op === 'create' && e.localId === id)) {
    writePending(queued.filter((e) => !(('localId' in e && e.localId === id) || ('id' in e && e.id === id))));
    return;
  }
  await sendChange({ op: 'delete', id }, 'Failed to delete folder on server:');
}

export async function moveFolder(id: string, direction: 'left' | 'right'): Promise<void> {
  const state = loadLocalFolders();
  const index = state.folders.findIndex((f) => f.id === id);
  const folder = state.folders[index];
  if (!folder || folder.isSystem) return;
  const to = direction === 'left' ? index - 1 : index + 1;
  if ((direction === 'left' && index <= 1) || to >= state.folders.length) return;
  const folders = [...state.folders];
  [folders[index], folders[to]] = [folders[to]!, folders[index]!];
  saveFolders(changed(state, folders.map((f, i) => ({ ...f, position: i }))));
  await sendChange({ op: 'reorder' }, 'Failed to reorder folders on server:');
}

export async function toggleChatInFolder(id: string, chatKey: string): Promise<void> {
  const state = loadLocalFolders();
  const folder = state.folders.find((f) => f.id === id);
  if (!folder || folder.isSystem) return;
  const want = !folder.manualChatIds.includes(chatKey);
  const manualChatIds = want ? [...folder.manualChatIds, chatKey] : folder.manualChatIds.filter((k) => k !== chatKey);
  saveFolders(changed(state, state.folders.map((f) => (f.id === id ? { ...f, manualChatIds } : f))));
  await sendChange({ op: 'toggle', id, chatKey, want }, 'Failed to toggle chat in folder on server:');
}

export async function togglePinInFolder(id: string, chatKey: string): Promise<void> {
  const state = loadLocalFolders();
  const folder = state.folders.find((f) => f.id === id);
  if (!folder) return;
  const want = !folder.pinnedChatKeys.includes(chatKey);
  const pinnedChatKeys = want ? [...folder.pinnedChatKeys, chatKey] : folder.pinnedChatKeys.filter((k) => k !== chatKey);
  saveFolders(changed(state, state.folders.map((f) => (f.id === id ? { ...f, pinnedChatKeys } : f))));
  // The server knows "All" under its own id: the queue entry names it "__all__" and is resolved when sent.
  await sendChange({ op: 'pin', id: folder.isSystem ? ALL_FOLDER_ID : id, chatKey, want }, 'Failed to toggle pin on server:');
}

export function resetFoldersForTests(): void {
  fetching = null;
}
