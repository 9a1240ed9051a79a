// The media scroll bench page (built only by bench/media-scroll.bench.mjs): the real MessageList
// over a chat of 50 voice messages and 40 images served beside the page. Built with
// __BENCH_PLAIN__ the pictures load from their addresses (no image cache) and voice messages show
// their stand-in shape (no waveform decoding): the reference the bench measures beside.
import { createRoot } from 'react-dom/client';
import { readMessage, type MessageRecord } from '../../src/messaging/records';
import { MessageList } from '../../src/messaging/list/MessageList';
import { AudioPlayerProvider } from '../../src/messaging/media/AudioPlayerProvider';
import { AttachmentImageCache, setImageCachesForTests } from '../../src/messaging/media/imageCaches';
import { setSelectedHost } from '../../src/shell/api/hosts';

declare const __BENCH_PLAIN__: boolean;

class AddressOnly extends AttachmentImageCache {
  override get(): string | null {
    return null;
  }
  override getOrFetch(_fileId: number | string, address: string): Promise<string> {
    return Promise.resolve(address);
  }
  override restoreCached(): Promise<string | null> {
    return Promise.resolve(null);
  }
}
// The page's own origin stands in for the server: files load from its /api/files/<id>/proxy.
setSelectedHost({ hostname: location.host, api_base_url: location.origin });
if (__BENCH_PLAIN__) setImageCachesForTests(new AddressOnly({ indexedDb: null }), null);

const VOICES = 50;
const IMAGES = 40;
const messages: MessageRecord[] = [];
let t = Date.UTC(2026, 0, 1, 8);
for (let i = 0, v = 0, p = 0; v < VOICES || p < IMAGES; i += 1) {
  const voice = v < VOICES && (p >= IMAGES || i % 9 < 5);
  const n = voice ? v++ : p++;
  const id = i + 1;
  t += 45_000;
  const file = voice
    ? { id: 2000 + n, file_name: `voice-${1_700_000_000 + n}.wav`, mime_type: 'audio/wav', file_size: 32_044 }
    : { id: 3000 + n, file_name: `p${n}.png`, mime_type: 'image/png', file_size: 12_000 };
  messages.push(readMessage({ id, channel_id: 1, user_id: 1 + (i % 3), username: `user${i % 3}`, display_name: `User ${i % 3}`, content: '', created_at: new Date(t).toISOString(), files: [file] })!);
}

createRoot(document.getElementById('root')!).render(
  <AudioPlayerProvider>
    <MessageList messages={messages} channelId={1} isDirectMessagesMode={false} currentUserId={9} canLoadMore={false} />
  </AudioPlayerProvider>,
);
(window as unknown as { __bench: { ready: boolean } }).__bench = { ready: false };
requestAnimationFrame(() => requestAnimationFrame(() => ((window as unknown as { __bench: { ready: boolean } }).__bench.ready = true)));
