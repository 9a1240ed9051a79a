// The editors the attachment panel opens on an item: the video editor is ours; the photo editor
// registers itself where it is built, and until it does photos have no edit button.
import type { ComponentType } from 'react';

export interface MediaEditorProps {
  file: File;
  /** Seconds, for videos whose length is known before they load. */
  durationHint?: number;
  ru: boolean;
  onSave(file: File): void;
  onClose(): void;
}

let photoEditor: ComponentType<MediaEditorProps> | null = null;

export function registerPhotoEditor(component: ComponentType<MediaEditorProps>): () => void {
  photoEditor = component;
  return () => {
    if (photoEditor === component) photoEditor = null;
  };
}

export const registeredPhotoEditor = () => photoEditor;
