// The banner and avatar pickers of the profile section: choose an image, frame it in the crop
// editor, upload it, hand back its address; a remove button clears it. Failures come back as text.
import { ProfileImageError, PROFILE_IMAGE_RULES, useProfileImageUpload } from '../../messaging/composer/profileImages';
import { useDictionaryText } from '../../shell/api/deps';
import { formatTranslation } from '../../shell/i18n';
import { FilePickerButton } from '../../shell/kit/FilePickerButton';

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
  const t = useDictionaryText();
  const { pick, busy, editor } = useProfileImageUpload();
  const choose = async (file: File | undefined) => {
    if (!file) return;
    try {
      const url = await pick(file, category);
      if (url) onUploaded(url);
    } catch (e) {
      if (e instanceof ProfileImageError && e.refusal) onError(formatTranslation(t(e.refusal.key), { value: e.refusal.value }));
      else onError(e instanceof Error && e.message ? e.message : t('app.uploaderUploadFailed'));
    }
  };
  return (
    <div className={`profile-uploader profile-uploader--${category}${value ? ' has-image' : ''}`} data-uploader={category}>
      <FilePickerButton className="profile-uploader__pick" aria-label={label} accept={PROFILE_IMAGE_RULES[category].types.join(',')} disabled={disabled || busy} onFiles={(files) => void choose(files[0])}>
        {value ? <img src={value} alt="" draggable={false} /> : <span className="profile-uploader__icon" aria-hidden="true">⇪</span>}
      </FilePickerButton>
      {value && (
        <button type="button" className="profile-uploader__remove" aria-label={removeLabel} disabled={disabled || busy} onClick={onRemove}>
          ×
        </button>
      )}
      {editor}
    </div>
  );
}
