import 'fake-indexeddb/auto';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setSelectedHost } from '../../shell/api/hosts';
import { AUTH_TOKEN_SECRET, writeSessionSecret } from '../../shell/api/sessionStore';
import { LIST_VIEWER, giveListViewportHeight, listAreaProps } from '../list/testing';
import type { ChatMessage } from '../openChat';
import { rsaDevice, writeEncryptedFile } from '../protected/encryptedFileTesting';
import { ENCRYPTED_FILE_MIME } from '../records';

const api = vi.hoisted(() => ({ getRoles: vi.fn() }));
vi.mock('../../shell/api/api', () => ({ api }));
const { default: ChatMessageList } = await import('../list/ChatMessageList');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const SERVER = 'http://127.0.0.1:9';
const ME = LIST_VIEWER;
const PNG = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAcCBlCwAAAABJRU5ErkJggg=='), (c) => c.charCodeAt(0));

function token(userId: number): string {
  const part = (value: unknown) => btoa(JSON.stringify(value)).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
  return `${part({ alg: 'HS256' })}.${part({ userId })}.sig`;
}

const request = <T,>(req: IDBRequest<T>) =>
  new Promise<T>((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });

/** This device's key in the store another program keeps, under this host and account. */
async function storeDeviceKey(owner: string, device: { privateKey: CryptoKey; fingerprint: string }) {
  const open = indexedDB.open('tuvimo-file-keys', 1);
  open.onupgradeneeded = () => open.result.createObjectStore('keys');
  const db = await request(open);
  await request(db.transaction('keys', 'readwrite').objectStore('keys').put({ privateKey: device.privateKey, fingerprint: device.fingerprint }, owner));
  db.close();
}

const encrypted = (id: number) => ({ id, file_name: `sealed-${id}.bin`, mime_type: ENCRYPTED_FILE_MIME, file_size: 900, s3_url: '' });
const message = (files: unknown[]) =>
  ({ id: 1, channel_id: 7, user_id: 1, username: 'ann', content: '', created_at: new Date(Date.now() - 60_000).toISOString(), files }) as unknown as ChatMessage;

let root: ReturnType<typeof createRoot> | null = null;
let host: HTMLDivElement;
let restoreHeight = () => {};
/** The bytes the file address answers, by file id; a missing id answers 404. */
let served: Map<number, Uint8Array>;
const made: string[] = [];
const revoked: string[] = [];

const devices = Promise.all([rsaDevice('this-device'), rsaDevice('another-device')]);

beforeAll(() => (restoreHeight = giveListViewportHeight()));
afterAll(() => restoreHeight());
beforeEach(() => {
  setSelectedHost({ hostname: '127.0.0.1:9', api_base_url: SERVER });
  writeSessionSecret(AUTH_TOKEN_SECRET, token(ME));
  served = new Map();
  made.length = 0;
  revoked.length = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
    made.push(`blob:${SERVER}/${made.length}`);
    return made[made.length - 1]!;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
  vi.stubGlobal('fetch', vi.fn(async (url: string) => {
    const bytes = served.get(Number(/\/api\/files\/(\d+)\//.exec(String(url))?.[1]));
    return bytes ? new Response(bytes.slice() as BufferSource, { status: 200 }) : new Response('gone', { status: 404 });
  }));
  api.getRoles.mockReset().mockResolvedValue({ roles: [] });
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
});
afterEach(async () => {
  act(() => root?.unmount());
  host.remove();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  localStorage.clear();
  sessionStorage.clear();
  await request(indexedDB.deleteDatabase('tuvimo-file-keys'));
});

const draw = async (messages: ChatMessage[]) => {
  await act(async () => root!.render(<ChatMessageList {...listAreaProps(messages)} />));
  await act(async () => new Promise((r) => setTimeout(r, 120)));
};
const until = async (what: string, check: () => boolean) => {
  for (let i = 0; i < 200 && !check(); i += 1) await act(async () => new Promise((r) => setTimeout(r, 10)));
  if (!check()) throw new Error(`waited for ${what}; the list shows: ${host.textContent}`);
};

describe('encrypted files of an ordinary message in the chat list', () => {
  it('decrypts them with this device key: a picture in the grid, a file card under its own name, failures counted', async () => {
    const [mine, other] = await devices;
    await storeDeviceKey(`${SERVER}#${ME}`, mine);
    served.set(11, await writeEncryptedFile(PNG, mine, { name: 'photo.png', type: 'image/png' }));
    served.set(12, await writeEncryptedFile(new TextEncoder().encode('plain words'), mine, { name: 'notes.txt', type: 'text/plain' }));
    served.set(13, await writeEncryptedFile(PNG, other, { name: 'theirs.png', type: 'image/png' }));
    await draw([message([encrypted(11), encrypted(12), encrypted(13), encrypted(14)])]);
    await until('the decrypted files', () => host.querySelector('.message-encrypted-files__failed') !== null && host.querySelector('.message-encrypted-files img') !== null);
    const picture = host.querySelector<HTMLImageElement>('.message-encrypted-files .message-image img')!;
    expect(picture.alt).toBe('photo.png');
    expect(picture.src.startsWith('blob:')).toBe(true);
    expect(host.querySelector('.message-encrypted-files .message-file-card__name')?.textContent).toBe('notes.txt');
    // One file for another device, one the server no longer has: both unavailable, counted.
    expect(host.querySelector('.message-encrypted-files__failed')?.textContent).toBe('🔒 Файл недоступен (2)');
    expect(host.textContent).not.toContain('sealed-');
    // Leaving the chat frees the decrypted copies.
    const local = [...made];
    act(() => root!.unmount());
    root = null;
    expect(revoked).toEqual(expect.arrayContaining(local));
  });

  it.each([
    ['no key store on this device', async () => {}],
    ['a key of another account', async (device: Awaited<typeof devices>[0]) => storeDeviceKey(`${SERVER}#${ME + 1}`, device)],
  ])('shows one file as unavailable with %s', async (_, keep) => {
    const [mine] = await devices;
    await keep(mine);
    served.set(11, await writeEncryptedFile(PNG, mine, { name: 'photo.png', type: 'image/png' }));
    await draw([message([encrypted(11)])]);
    await until('the unavailable text', () => host.querySelector('.message-encrypted-files__failed') !== null);
    expect(host.querySelector('.message-encrypted-files__failed')?.textContent).toBe('🔒 Файл недоступен');
    expect(host.querySelector('.message-encrypted-files img')).toBeNull();
  });
});
