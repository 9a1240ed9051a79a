import { beforeEach, describe, expect, it, vi } from 'vitest';

const net = vi.hoisted(() => ({ online: true, handler: null as null | ((method: string, path: string, body: unknown) => unknown) }));
vi.mock('../shell/api/api', () => ({
  apiRequest: vi.fn(async (path: string, init: RequestInit = {}) => {
    if (!net.online) throw new TypeError('Failed to fetch');
    return net.handler!(init.method ?? 'GET', path, init.body ? JSON.parse(String(init.body)) : undefined);
  }),
}));
const account = vi.hoisted(() => ({ host: 'https://one.test', user: '1' }));
vi.mock('./markup', () => ({ scopedCacheKey: (k: string) => JSON.stringify([account.host, account.user, k]) }));

import type { ChatFacts, ChatFolder } from './folders';

const f = await import('./folders');

/** A small stand-in for the server's folders module, shared by two "devices". */
function fakeServer() {
  let next = 1;
  const state = { version: 1, folders: [{ id: 'sys', name: '', position: 0, isSystem: true, autoRules: [] as string[], manualChatIds: [] as string[], pinnedChatKeys: [] as string[] }] };
  const find = (id: string) => state.folders.find((x) => x.id === id);
  const fail = (status: number) => Object.assign(new Error(`status ${status}`), { status });
  return {
    state,
    handle(method: string, path: string, body: Record<string, unknown> | undefined): unknown {
      const [, , , id, action] = path.split('/');
      if (method === 'GET') return structuredClone(state);
      state.version++;
      if (method === 'POST' && !id) {
        if (!String(body!.name).trim()) throw fail(400);
        const folder = { id: String(next++), name: String(body!.name), position: state.folders.length, isSystem: false, autoRules: (body!.autoRules as string[]) ?? [], manualChatIds: [], pinnedChatKeys: [] };
        state.folders.push(folder);
        return { folder };
      }
      const folder = find(decodeURIComponent(id!));
      if (!folder) throw fail(404);
      if (action === 'toggle' || action === 'pin') {
        const list = action === 'toggle' ? folder.manualChatIds : folder.pinnedChatKeys;
        const key = String(body!.chatKey);
        const at = list.indexOf(key);
        if (at >= 0) list.splice(at, 1);
        else list.push(key);
      }
      if (method === 'DELETE') state.folders.splice(state.folders.indexOf(folder), 1);
      return { ok: true };
    },
  };
}

let server: ReturnType<typeof fakeServer>;
beforeEach(() => {
  localStorage.clear();
  f.resetFoldersForTests();
  server = fakeServer();
  net.online = true;
  net.handler = (m, p, b) => server.handle(m, p, b as Record<string, unknown>);
  account.host = 'https://one.test';
  account.user = '1';
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

const names = (state: { folders: { name: string }[] }) => state.folders.map((x) => x.name);

describe('local state', () => {
  it('reads defaults for unreadable storage and puts "All" first when missing', () => {
    localStorage.setItem(f.foldersKey(), '{oops');
    expect(f.loadLocalFolders()).toEqual(f.defaultFoldersState());
    localStorage.setItem(f.foldersKey(), JSON.stringify({ folders: [{ id: 'a', name: 'A', position: 1 }], version: 3 }));
    const state = f.loadLocalFolders();
    expect(state.folders.map((x) => x.id)).toEqual([f.ALL_FOLDER_ID, 'a']);
    expect(state.folders[1]!.pinnedChatKeys).toEqual([]);
  });

  it('keeps each account and server its own folders', () => {
    f.saveFolders({ folders: [...f.defaultFoldersState().folders, { id: '9', name: 'Work', position: 1, isSystem: false, autoRules: [], manualChatIds: [], pinnedChatKeys: [] }], version: 2 });
    account.host = 'https://two.test';
    expect(names(f.loadLocalFolders())).toEqual(['']);
  });

  it('ignores a folders:update without folders', async () => {
    await f.handleFoldersUpdate({ version: 9 });
    expect(f.loadLocalFolders()).toEqual(f.defaultFoldersState());
  });
});

describe('membership', () => {
  const chats: ChatFacts[] = [
    { key: 'dm:1', kind: 'direct', unread: 2 },
    { key: 'group:5', kind: 'group', unread: 3 },
    { key: 'public:7', kind: 'public', unread: 4, muted: true },
  ];
  const folder = (over: Partial<ChatFolder>): ChatFolder => ({ id: 'x', name: 'X', position: 1, isSystem: false, autoRules: [], manualChatIds: [], pinnedChatKeys: [], ...over });
  it.each([
    [{ isSystem: true }, 9],
    [{ autoRules: ['personal'] }, 2],
    [{ autoRules: ['muted'] }, 4],
    [{ manualChatIds: ['group:5'] }, 3],
    [{ autoRules: ['pinned'] }, 2],
    [{}, 0],
  ] as const)('a folder %j badges %i', (over, total) => {
    expect(f.folderUnread(folder(over as Partial<ChatFolder>), chats, ['dm:1'])).toBe(total);
  });
});

describe('changes and the queue of unsent ones', () => {
  it('online: a created folder becomes active; deleting the active one selects All', async () => {
    const id = await f.createFolder(' Work ');
    expect(names(f.loadLocalFolders())).toEqual(['', 'Work']);
    expect(f.readActiveFolder()).toBe(id);
    await f.deleteFolder(id!);
    expect(names(f.loadLocalFolders())).toEqual(['']);
    expect(f.loadLocalFolders().folders[f.loadLocalFolders().folders.findIndex((x) => x.id === f.readActiveFolder())]!.isSystem).toBe(true);
  });

  it('offline work is replayed in order when back, next to what another device did meanwhile', async () => {
    await f.fetchFolders();
    net.online = false;
    const local = await f.createFolder('Work');
    expect(local).toMatch(/^local_[0-9a-z]+_[0-9a-z]{3}$/);
    expect(f.loadLocalFolders().folders.find((x) => x.id === local)!.position).toBe(1);
    await f.toggleChatInFolder(local!, 'dm:5');
    await f.togglePinInFolder(f.loadLocalFolders().folders[0]!.id, 'group:9');
    // Another device, online.
    server.handle('POST', '/api/folders', { name: 'Home' });
    // An update arriving while the queue waits does not wipe the offline work.
    net.online = true;
    net.handler = () => {
      throw new TypeError('Failed to fetch');
    };
    await f.handleFoldersUpdate(structuredClone(server.state));
    expect(names(f.loadLocalFolders())).toEqual(['', 'Work']);
    net.handler = (m, p, b) => server.handle(m, p, b as Record<string, unknown>);
    await f.fetchFolders();
    expect(f.readPending()).toEqual([]);
    const mine = f.loadLocalFolders();
    expect(names(mine)).toEqual(['', 'Home', 'Work']);
    expect(mine.folders.find((x) => x.name === 'Work')!.manualChatIds).toEqual(['dm:5']);
    expect(mine.folders[0]!.pinnedChatKeys).toEqual(['group:9']);
    expect(names(server.state)).toEqual(['', 'Home', 'Work']);
  });

  it('a queued toggle the server already matches is not sent again, and a refusal drops its entry', async () => {
    const id = (await f.createFolder('Work'))!;
    net.online = false;
    await f.toggleChatInFolder(id, 'dm:5');
    await f.updateFolder(id, { name: 'Renamed' });
    server.handle('POST', `/api/folders/${id}/toggle`, { chatKey: 'dm:5' }); // another device did the same
    server.state.folders.splice(1, 1); // then deleted the folder: the rename is refused (404)
    await new Promise((r) => setTimeout(r, 0)); // the offline attempt has ended
    net.online = true;
    await f.fetchFolders();
    expect(f.readPending()).toEqual([]);
    expect(names(f.loadLocalFolders())).toEqual(['']);
  });
});
