// The banner and avatar pickers of the profile section: choose an image, upload it, hand back its
// address; a remove button clears it. Failures come back as text.
import { useRef, useState } from 'react';
import { uploadAttachment } from '../../messaging/composer/uploads';

const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/gif'];
const MAX_BYTES = 8 * 1024 * 1024;

export interface ImageUploaderProps {
  category: 'avatar' | 'banner';
  value: string;
  label: string;
  removeLabel: string;
  disabled?: boolean;
  onUploaded: (url: string) => void;
  onRemove: () => void;
  onError: (message: string) => void;
}

export function ImageUploader({ category, value, label, removeLabel, disabled, onUploaded, onRemove, onError }: ImageUploaderProps) {
  const input = useRef<HTMLInputElement>(null);
  const [busy, setBusy] = useState(false);
  const pick = async (file: File | undefined) => {
    if (!file) return;
    if (!IMAGE_TYPES.includes(file.type)) return onError('Only an image can be attached.');
    if (file.size > MAX_BYTES) return onError('The file is larger than 8 MB.');
    setBusy(true);
    try {
      const uploaded = await uploadAttachment(file, { category, compressImage: file.type !== 'image/gif' });
      onUploaded(uploaded.s3Url || `/api/files/${uploaded.fileId}/raw`);
    } catch (e) {
      onError(e instanceof Error && e.message ? e.message : String(e));
    } finally {
      setBusy(false);
      if (input.current) input.current.value = '';
    }
  };
  return (
    <div className={`profile-uploader profile-uploader--${category}${value ? ' has-image' : ''}`} data-uploader={category}>
      <button type="button" className="profile-uploader__pick" aria-label={label} disabled={disabled || busy} onClick={() => input.current?.click()}>
        {value ? <img src={value} alt="" draggable={false} /> : <span className="profile-uploader__icon" aria-hidden="true">⇪</span>}
      </button>
      <input ref={input} type="file" accept={IMAGE_TYPES.join(',')} hidden disabled={disabled || busy} onChange={(e) => void pick(e.target.files?.[0])} />
      {value && (
        <button type="button" className="profile-uploader__remove" aria-label={removeLabel} disabled={disabled || busy} onClick={onRemove}>
          ×
        </button>
      )}
    </div>
  );
}
