// The image viewer is drawn by a later layer of the chat view; until one registers, an image
// opens in the system browser.
import { openExternalUrl } from '../../shell/external/openExternalUrl';

export interface ViewerRequest {
  src: string;
  fileName?: string;
  download?: boolean;
  /** The picture is a video standing for a GIF (played looping and muted). */
  video?: boolean;
  /** The address the picture was found at (a link's own address). */
  sourceUrl?: string;
}

let opener: ((request: ViewerRequest) => void) | null = null;

/** Registers the viewer; the answer withdraws it (unless another took its place since). */
export function registerImageViewer(open: (request: ViewerRequest) => void): () => void {
  opener = open;
  return () => {
    if (opener === open) opener = null;
  };
}

export function openImageViewer(request: ViewerRequest): void {
  if (opener) opener(request);
  else void openExternalUrl(request.src);
}
