// End-to-end hook of the media editors: the tests mark the page before its scripts run and drive
// the export on clips they make in the page. The module loads only when asked.
import type { VideoEdit } from '../videoEditor/videoExport';

declare global {
  interface Window {
    __tuvimoMediaEdit?: {
      exportEditedVideo(file: File, edit: VideoEdit, signal?: AbortSignal, onProgress?: (p: number) => void): Promise<File>;
    };
  }
}

if (typeof window !== 'undefined' && (window as Window & { __tuvimoE2E?: unknown }).__tuvimoE2E) {
  window.__tuvimoMediaEdit = {
    exportEditedVideo: (file, edit, signal, onProgress) => import('../videoEditor/videoExport').then((m) => m.exportEditedVideo(file, edit, signal, onProgress)),
  };
}
