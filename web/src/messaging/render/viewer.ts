// The image viewer is drawn by a later layer of the chat view; until one registers, an image
// opens in the system browser.
import { openExternalUrl } from '../../shell/external/openExternalUrl';

export interface ViewerRequest {
  src: string;
  fileName?: string;
  download?: boolean;
}

let opener: ((request: ViewerRequest) => void) | null = null;

export function registerImageViewer(open: ((request: ViewerRequest) => void) | null): void {
  opener = open;
}

export function openImageViewer(request: ViewerRequest): void {
  if (opener) opener(request);
  else void openExternalUrl(request.src);
}
