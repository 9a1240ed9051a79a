// The reusable background chooser: standard pattern, none, or an uploaded JPEG/PNG (10 MiB at
// most) with an optional blur. The guild, channel, public and conversation dialogs embed it.
import { useEffect, useId, useRef, useState } from 'react';
import { uploadAttachment } from '../../messaging/composer/uploads';
import { FilePickerButton } from '../../shell/kit/FilePickerButton';
import { useHostReadiness } from '../../shell/kit/hostReadiness';
import { useDictionaryText } from '../../shell/api/deps';
import { formatTranslation } from '../../shell/i18n';
import type { BackgroundChoice, ChatBackgroundType } from './records';

export const BACKGROUND_IMAGE_TYPES = ['image/jpeg', 'image/jpg', 'image/png'];
export const BACKGROUND_MAX_MB = 10;

export interface ChatBackgroundSectionProps {
  title: string;
  hint?: string;
  value: ChatBackgroundType;
  onChange: (type: ChatBackgroundType) => void;
  imageUrl: string;
  onUploadComplete: (url: string) => void;
  onError: (message: string) => void;
  blur: boolean;
  onBlurChange: (blur: boolean) => void;
  disabled?: boolean;
}

/** The chooser's value and handlers over a choice; another type than custom clears the image. */
export function choiceHandlers(choice: BackgroundChoice, set: (next: BackgroundChoice) => void) {
  return {
    value: choice.type,
    imageUrl: choice.imageUrl,
    blur: choice.blur,
    onChange: (type: ChatBackgroundType) => set(type === 'custom' ? { ...choice, type } : { type, imageUrl: '', blur: false }),
    onUploadComplete: (url: string) => set({ ...choice, type: 'custom', imageUrl: url }),
    onBlurChange: (blur: boolean) => set({ ...choice, blur }),
  };
}

/** Why a file may not become a background, or null when it may. */
export function backgroundFileProblem(file: { type: string; size: number }, t: (key: string) => string): string | null {
  if (!BACKGROUND_IMAGE_TYPES.includes(file.type)) return formatTranslation(t('app.uploaderInvalidType'), { value: 'JPG, PNG' });
  if (file.size > BACKGROUND_MAX_MB * 1024 * 1024) return formatTranslation(t('app.uploaderTooLarge'), { value: BACKGROUND_MAX_MB });
  return null;
}

function BackgroundUploader({ imageUrl, onUploadComplete, onError, disabled }: Pick<ChatBackgroundSectionProps, 'imageUrl' | 'onUploadComplete' | 'onError' | 'disabled'>) {
  const text = useDictionaryText() as (key: string) => string;
  const [progress, setProgress] = useState<number | null>(null);
  const ticker = useRef<ReturnType<typeof setInterval> | null>(null);
  const files = useHostReadiness().files;
  useEffect(() => () => {
    if (ticker.current) clearInterval(ticker.current);
  }, []);

  const pick = async (file: File | undefined) => {
    if (!file) return;
    const problem = backgroundFileProblem(file, text);
    if (problem) return onError(problem);
    setProgress(0);
    ticker.current = setInterval(() => setProgress((p) => (p === null ? p : Math.min(90, p + 10))), 100);
    try {
      const uploaded = await uploadAttachment(file, { category: 'chat_background', compressImage: false });
      setProgress(100);
      if (!uploaded.s3Url) throw new Error(text('app.uploaderUploadFailed'));
      onUploadComplete(uploaded.s3Url);
    } catch (e) {
      onError(e instanceof Error && e.message ? e.message : text('app.uploaderUploadFailed'));
    } finally {
      if (ticker.current) clearInterval(ticker.current);
      ticker.current = null;
      setProgress(null);
    }
  };

  const off = disabled || !files || progress !== null;
  return (
    <div className="chat-background-uploader" data-background-uploader="">
      <FilePickerButton className="chat-background-uploader__area" accept={BACKGROUND_IMAGE_TYPES.join(',')} disabled={off} onFiles={(files) => void pick(files[0])}>
        {imageUrl ? (
          <img src={imageUrl} alt={text('app.uploaderBackgroundAlt')} draggable={false} />
        ) : (
          <span className="chat-background-uploader__text">
            <span>{text('app.uploaderUploadImage')}</span>
            <span className="chat-background-uploader__limit">{formatTranslation(text('app.uploaderMaxSize'), { value: BACKGROUND_MAX_MB })}</span>
          </span>
        )}
        {progress !== null && <span className="chat-background-uploader__progress">{progress}%</span>}
      </FilePickerButton>
    </div>
  );
}

export function ChatBackgroundSection({ title, hint, value, onChange, imageUrl, onUploadComplete, onError, blur, onBlurChange, disabled }: ChatBackgroundSectionProps) {
  const text = useDictionaryText() as (key: string) => string;
  const name = useId();
  const titleId = `${name}-title`;
  const options: { type: ChatBackgroundType; key: string }[] = [
    { type: 'default', key: 'guilds.defaultChatBackgroundDefault' },
    { type: 'none', key: 'guilds.defaultChatBackgroundNone' },
    { type: 'custom', key: 'guilds.defaultChatBackgroundCustom' },
  ];
  return (
    <div className="chat-background-section" data-chat-background-section="">
      <div className="chat-background-section__title" id={titleId}>
        {title}
      </div>
      {hint && <p className="chat-background-section__hint">{hint}</p>}
      <div role="radiogroup" aria-labelledby={titleId} className="chat-background-section__options">
        {options.map((option) => (
          <label key={option.type} className={`chat-background-option${value === option.type ? ' is-selected' : ''}`}>
            <input type="radio" name={name} value={option.type} checked={value === option.type} disabled={disabled} onChange={() => onChange(option.type)} />
            <span>{text(option.key)}</span>
          </label>
        ))}
      </div>
      {value === 'custom' && (
        <>
          <BackgroundUploader imageUrl={imageUrl} onUploadComplete={onUploadComplete} onError={onError} disabled={disabled} />
          <label className="chat-background-section__blur">
            <input type="checkbox" checked={blur} disabled={disabled} onChange={(e) => onBlurChange(e.target.checked)} />
            <span>{text('guilds.chatBackgroundBlur')}</span>
          </label>
        </>
      )}
    </div>
  );
}
