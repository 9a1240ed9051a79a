// Profile images (avatars and banners of users, publics and guilds): the type and size rules, the
// crop step before the upload, and the upload itself. The crop editor lives in a later layer and
// plugs in through `registerImageCropper`; without one the chosen file goes up as it is.
import { useCallback, useEffect, useRef, useState, type ComponentType, type ReactNode } from 'react';
import { createElement } from 'react';
import { createPortal } from 'react-dom';
import { uploadAttachment } from './uploads';

export type ProfileImageCategory = 'avatar' | 'banner' | 'chat_background';

const STILL_TYPES = ['image/jpeg', 'image/jpg', 'image/png'];

export const PROFILE_IMAGE_RULES: Record<ProfileImageCategory, { maxBytes: number; types: readonly string[]; cropped: boolean }> = {
  avatar: { maxBytes: 5 * 1024 * 1024, types: [...STILL_TYPES, 'image/gif'], cropped: true },
  banner: { maxBytes: 10 * 1024 * 1024, types: [...STILL_TYPES, 'image/gif'], cropped: true },
  chat_background: { maxBytes: 10 * 1024 * 1024, types: STILL_TYPES, cropped: false },
};

export type ProfileImageRefusal = { key: 'app.uploaderInvalidType'; value: string } | { key: 'app.uploaderTooLarge'; value: string };

/** Why a chosen file cannot be a picture of the category, or null when it can. */
export function profileImageRefusal(file: { type: string; size: number }, category: ProfileImageCategory): ProfileImageRefusal | null {
  const rule = PROFILE_IMAGE_RULES[category];
  if (!rule.types.includes(file.type)) return { key: 'app.uploaderInvalidType', value: category === 'chat_background' ? 'JPG, PNG' : 'JPG, PNG, GIF' };
  if (file.size > rule.maxBytes) return { key: 'app.uploaderTooLarge', value: String(Math.round(rule.maxBytes / (1024 * 1024))) };
  return null;
}

/** The file a crop result is uploaded as. */
export function croppedFile(result: Blob, category: ProfileImageCategory): File {
  const gif = result.type === 'image/gif';
  return new File([result], `cropped-${category}.${gif ? 'gif' : 'png'}`, { type: gif ? 'image/gif' : 'image/png' });
}

export interface ImageCropperProps {
  imageUrl: string;
  category: 'avatar' | 'banner';
  animatedSource?: File | null;
  onResult: (image: Blob) => void;
  onError: (text: string) => void;
  onCancel: () => void;
}

let cropper: ComponentType<ImageCropperProps> | null = null;

export function registerImageCropper(component: ComponentType<ImageCropperProps>): void {
  cropper = component;
}

interface CropRequest {
  url: string;
  file: File;
  category: 'avatar' | 'banner';
  settle: (result: { blob: Blob } | { error: string } | null) => void;
}

export interface ProfileImageUpload {
  /** Checks, crops (avatars and banners) and uploads a chosen file; answers the stored address, or null when cancelled. */
  pick(file: File, category: ProfileImageCategory): Promise<string | null>;
  busy: boolean;
  /** The crop editor while one is open: render it somewhere in the tree. */
  editor: ReactNode;
}

export class ProfileImageError extends Error {
  constructor(
    message: string,
    readonly refusal: ProfileImageRefusal | null = null,
  ) {
    super(message);
  }
}

/**
 * The upload of one picker. Refusals reject with a `ProfileImageError` carrying the refusal (the
 * caller words it); a failed crop or upload rejects with its text.
 */
export function useProfileImageUpload(): ProfileImageUpload {
  const [request, setRequest] = useState<CropRequest | null>(null);
  const [busy, setBusy] = useState(false);
  const alive = useRef(true);
  const requestRef = useRef(request);
  requestRef.current = request;
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      requestRef.current?.settle(null);
    };
  }, []);

  const crop = useCallback(
    (file: File, category: 'avatar' | 'banner') =>
      new Promise<{ blob: Blob } | { error: string } | null>((resolve) => {
        const url = URL.createObjectURL(file);
        let settled = false;
        setRequest({
          url,
          file,
          category,
          settle: (result) => {
            if (settled) return;
            settled = true;
            URL.revokeObjectURL(url);
            if (alive.current) setRequest(null);
            resolve(result);
          },
        });
      }),
    [],
  );

  const pick = useCallback(
    async (file: File, category: ProfileImageCategory): Promise<string | null> => {
      const refusal = profileImageRefusal(file, category);
      if (refusal) throw new ProfileImageError(refusal.key, refusal);
      let upload = file;
      if (PROFILE_IMAGE_RULES[category].cropped && cropper && category !== 'chat_background') {
        const result = await crop(file, category);
        if (!result) return null;
        if ('error' in result) throw new ProfileImageError(result.error);
        upload = croppedFile(result.blob, category);
      }
      setBusy(true);
      try {
        const answer = await uploadAttachment(upload, { category, compressImage: false });
        return answer.s3Url || `/api/files/${answer.fileId}/raw`;
      } finally {
        if (alive.current) setBusy(false);
      }
    },
    [crop],
  );

  // On the page's body: a dialog's transform would otherwise hold the full-screen layer inside it.
  const editor =
    request && cropper
      ? createPortal(createElement(cropper, {
          imageUrl: request.url,
          category: request.category,
          animatedSource: request.file.type === 'image/gif' ? request.file : null,
          onResult: (blob: Blob) => request.settle({ blob }),
          onError: (text: string) => request.settle({ error: text }),
          onCancel: () => request.settle(null),
        }), document.body)
      : null;

  return { pick, busy, editor };
}
