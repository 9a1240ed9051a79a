// Profile images: the type and size rules, and the crop step between the choice and the upload.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ImageCropperProps, ProfileImageUpload } from './profileImages';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const uploaded: File[] = [];
vi.mock('./uploads', () => ({
  uploadAttachment: vi.fn(async (file: File) => {
    uploaded.push(file);
    return { fileId: 7, s3Url: `/uploads/${file.name}` };
  }),
}));

type Module = typeof import('./profileImages');
let mod: Module;
let host: HTMLDivElement;
let root: Root;
let hook: ProfileImageUpload;
let shown: ImageCropperProps | null;

function Probe() {
  hook = mod.useProfileImageUpload();
  return <div>{hook.editor}</div>;
}

function FakeCropper(props: ImageCropperProps) {
  shown = props;
  return <div data-testid="fake-cropper" />;
}

const file = (name: string, type: string, size = 10) => new File([new Uint8Array(size)], name, { type });

beforeEach(async () => {
  vi.resetModules();
  mod = await import('./profileImages');
  uploaded.length = 0;
  shown = null;
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root.render(<Probe />));
});

afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
});

describe('profile image rules', () => {
  it.each([
    ['avatar', 'image/png', 5 * 1024 * 1024, null],
    ['avatar', 'image/jpg', 10, null],
    ['avatar', 'image/png', 5 * 1024 * 1024 + 1, { key: 'app.uploaderTooLarge', value: '5' }],
    ['avatar', 'image/webp', 10, { key: 'app.uploaderInvalidType', value: 'JPG, PNG, GIF' }],
    ['banner', 'image/gif', 10 * 1024 * 1024, null],
    ['banner', 'image/gif', 10 * 1024 * 1024 + 1, { key: 'app.uploaderTooLarge', value: '10' }],
    ['chat_background', 'image/gif', 10, { key: 'app.uploaderInvalidType', value: 'JPG, PNG' }],
    ['chat_background', 'image/jpeg', 10, null],
  ] as const)('%s, %s of %i bytes → %j', (category, type, size, refusal) => {
    expect(mod.profileImageRefusal({ type, size }, category)).toEqual(refusal);
  });

  it('names a crop result after its category and kind', () => {
    expect([mod.croppedFile(new Blob([], { type: 'image/gif' }), 'avatar')].map((f) => [f.name, f.type])).toEqual([['cropped-avatar.gif', 'image/gif']]);
    expect([mod.croppedFile(new Blob([], { type: 'image/png' }), 'banner')].map((f) => [f.name, f.type])).toEqual([['cropped-banner.png', 'image/png']]);
  });
});

describe('the crop step', () => {
  it('without a registered editor the chosen file goes up as it is', async () => {
    const url = await act(async () => hook.pick(file('me.png', 'image/png'), 'avatar'));
    expect(url).toBe('/uploads/me.png');
    expect(uploaded.map((f) => f.name)).toEqual(['me.png']);
  });

  it('an avatar is framed first and its result uploaded as cropped-avatar.png; a GIF goes in as the animated source', async () => {
    mod.registerImageCropper(FakeCropper);
    let answer!: Promise<string | null>;
    await act(async () => {
      answer = hook.pick(file('me.png', 'image/png'), 'avatar');
    });
    expect(host.ownerDocument.querySelector('[data-testid="fake-cropper"]')).not.toBeNull();
    expect(shown?.category).toBe('avatar');
    expect(shown?.animatedSource).toBeNull();
    expect(uploaded).toEqual([]);
    await act(async () => shown!.onResult(new Blob([new Uint8Array(4)], { type: 'image/png' })));
    expect(await answer).toBe('/uploads/cropped-avatar.png');
    expect(uploaded.map((f) => [f.name, f.type])).toEqual([['cropped-avatar.png', 'image/png']]);
    expect(host.ownerDocument.querySelector('[data-testid="fake-cropper"]')).toBeNull();

    const gif = file('loop.gif', 'image/gif');
    await act(async () => {
      answer = hook.pick(gif, 'banner');
    });
    expect(shown?.animatedSource).toBe(gif);
    await act(async () => shown!.onResult(new Blob([new Uint8Array(4)], { type: 'image/gif' })));
    expect(await answer).toBe('/uploads/cropped-banner.gif');
  });

  it('cancelling uploads nothing; an editor failure rejects with its text; refusals come before the editor', async () => {
    mod.registerImageCropper(FakeCropper);
    let answer!: Promise<string | null>;
    await act(async () => {
      answer = hook.pick(file('me.png', 'image/png'), 'avatar');
    });
    await act(async () => shown!.onCancel());
    expect(await answer).toBeNull();

    await act(async () => {
      answer = hook.pick(file('me.gif', 'image/gif'), 'avatar');
      answer.catch(() => {});
    });
    await act(async () => shown!.onError('Не удалось обработать анимацию. Попробуйте другой файл.'));
    await expect(answer).rejects.toThrow('Не удалось обработать анимацию. Попробуйте другой файл.');

    shown = null;
    await expect(hook.pick(file('big.png', 'image/png', 5 * 1024 * 1024 + 1), 'avatar')).rejects.toMatchObject({ refusal: { key: 'app.uploaderTooLarge' } });
    expect(shown).toBeNull();
    expect(uploaded).toEqual([]);
  });

  it('a chat background is never framed', async () => {
    mod.registerImageCropper(FakeCropper);
    const url = await act(async () => hook.pick(file('wall.jpg', 'image/jpeg'), 'chat_background'));
    expect(url).toBe('/uploads/wall.jpg');
    expect(shown).toBeNull();
  });
});
