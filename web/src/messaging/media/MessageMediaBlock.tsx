// Everything a message carries besides its text: its inline pictures as one grid, its encrypted
// files in the block that decrypts them, and each other file as an attachment widget.
import { useMemo } from 'react';
import { isEncryptedFile, type FileRecord, type MessageRecord } from '../records';
import { EncryptedFiles } from './EncryptedFiles';
import { MessageAttachment, MessageImageGrid, type AttachmentContext } from './MessageMedia';

export function MessageMediaBlock({ message, images, others, senderName }: { message: MessageRecord; images: FileRecord[]; others: FileRecord[]; senderName?: string }) {
  const context: AttachmentContext = {
    chatId: message.channel_id ?? undefined,
    messageId: message.id,
    senderName,
    messageSubtype: message.message_subtype,
  };
  const encrypted = useMemo(() => others.filter(isEncryptedFile), [others]);
  return (
    <>
      {images.length > 0 ? <MessageImageGrid files={images} {...context} /> : null}
      {encrypted.length > 0 ? <EncryptedFiles files={encrypted} plainImages={images} {...context} /> : null}
      {others.map((f) => (isEncryptedFile(f) ? null : <MessageAttachment key={f.id} file={f} {...context} />))}
    </>
  );
}
