// What the open chat hands the page's player: its voice messages as the queue, and how to open
// the message of the current track; the bar above the chat and the gallery of its media.
import { useEffect, useState, type ReactNode } from 'react';
import { openChannel } from '../channelJump';
import { registerImageViewer, type ViewerRequest } from '../render/viewer';
import { getFileUrl, isVoiceRecording } from './fileAddress';
import { ImageViewerGalleryProvider } from './gallery';
import { ImageViewerModal } from './ImageViewerModal';
import { GlobalAudioBar } from './GlobalAudioBar';
import { useAudioPlayerActions, useHasAudioPlayer } from './AudioPlayerProvider';
import type { AudioTrack } from './audioEngine';
import type { MessageRecord } from '../records';

export function voiceQueueOf(messages: MessageRecord[], chatName?: string): AudioTrack[] {
  const out: AudioTrack[] = [];
  for (const m of messages) {
    if (m.is_deleted || !Array.isArray(m.files)) continue;
    for (const f of m.files) {
      if (!isVoiceRecording(f)) continue;
      out.push({
        id: f.id,
        kind: 'voice',
        fileName: f.file_name,
        fileSize: f.file_size,
        mimeType: f.mime_type,
        url: getFileUrl(f),
        chatId: m.channel_id ?? undefined,
        chatName,
        messageId: m.id,
        senderName: (typeof m.display_name === 'string' && m.display_name) || (typeof m.username === 'string' && m.username) || undefined,
      });
    }
  }
  return out;
}

function PlayerSync({ messages, chatName }: { messages: MessageRecord[]; chatName?: string }) {
  const player = useAudioPlayerActions();
  useEffect(() => {
    player.setVoiceMessageQueue(voiceQueueOf(messages, chatName));
  }, [player, messages, chatName]);
  useEffect(() => () => player.setVoiceMessageQueue(null), [player]);
  useEffect(() => {
    player.setOnNavigateToTrack((chatId, messageId) => void openChannel(chatId, messageId));
    return () => player.setOnNavigateToTrack(null);
  }, [player]);
  return null;
}

/** The viewer for pictures that messages link to (a GIF link's player opens it). */
function LinkedPictureViewer() {
  const [request, setRequest] = useState<ViewerRequest | null>(null);
  useEffect(() => registerImageViewer(setRequest), []);
  if (!request) return null;
  const name = request.fileName || request.src.split(/[?#]/)[0]!.split('/').pop() || 'image';
  return (
    <ImageViewerModal
      items={[{ url: request.src, fileName: name, fileSize: 0, albumIndex: 0, albumCount: 1 }]}
      startIndex={0}
      onClose={() => setRequest(null)}
      hideDownload
      animatedVideo={request.video === true}
      sourceUrl={request.sourceUrl}
    />
  );
}

export function ChatMedia({ messages, chatName, children }: { messages: MessageRecord[]; chatName?: string; children?: ReactNode }) {
  const hasPlayer = useHasAudioPlayer();
  return (
    <ImageViewerGalleryProvider messages={messages}>
      {hasPlayer ? <PlayerSync messages={messages} chatName={chatName} /> : null}
      <LinkedPictureViewer />
      {children}
    </ImageViewerGalleryProvider>
  );
}

/** The player bar, where the page has a player. */
export function ChatAudioBar() {
  return useHasAudioPlayer() ? <GlobalAudioBar /> : null;
}
