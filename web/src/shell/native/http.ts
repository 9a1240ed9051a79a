// The shell's HTTP fetch service: a fetch that runs in the shell, limited to its address scope.
import { bytesFromJson, bytesToJson, invoke } from './core';

interface FetchSendAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

async function bodyBytes(body: BodyInit | null | undefined): Promise<number[] | null> {
  if (body === null || body === undefined) return null;
  const buffer = await new Response(body).arrayBuffer();
  return bytesToJson(buffer);
}

/** Like the page's fetch, but the request is made by the shell. */
export async function fetch(input: string | URL | Request, init: RequestInit & { connectTimeout?: number } = {}): Promise<Response> {
  const request = new Request(input, init);
  const signal = init.signal ?? null;
  if (signal?.aborted) throw new DOMException('The request was aborted', 'AbortError');
  const data = init.body !== undefined ? await bodyBytes(init.body) : request.body ? bytesToJson(await request.arrayBuffer()) : null;
  const headers: [string, string][] = [];
  request.headers.forEach((value, name) => headers.push([name, value]));

  const rid = await invoke<number>('plugin:http|fetch', {
    clientConfig: { method: request.method, url: request.url, headers, data, connectTimeout: init.connectTimeout ?? null },
  });
  const abort = () => void invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
  signal?.addEventListener('abort', abort, { once: true });
  try {
    const answer = await invoke<FetchSendAnswer>('plugin:http|fetch_send', { rid });
    const raw = await invoke<unknown>('plugin:http|fetch_read_body', { rid: answer.rid });
    const bytes = bytesFromJson(raw);
    const nullBody = [101, 103, 204, 205, 304].includes(answer.status);
    const response = new Response(nullBody ? null : (bytes as BufferSource), {
      status: answer.status,
      statusText: answer.statusText,
      headers: answer.headers,
    });
    Object.defineProperty(response, 'url', { value: answer.url });
    return response;
  } finally {
    signal?.removeEventListener('abort', abort);
  }
}
