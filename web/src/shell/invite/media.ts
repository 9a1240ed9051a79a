// Image addresses of previews: an "http:" address of one of the product's own hosts becomes
// "https:", a relative one belongs to the current API base.
import { getApiUrl } from '../api/addresses';
import { PRODUCT_HOST_NAMES } from '../api/config';

export function normalizeMediaUrl(address: string | null | undefined): string | null {
  const trimmed = (address ?? '').trim();
  if (!trimmed) return null;
  if (trimmed.startsWith('/')) return `${getApiUrl()}${trimmed}`;
  if (/^http:\/\//i.test(trimmed)) {
    try {
      if (PRODUCT_HOST_NAMES.includes(new URL(trimmed).hostname.toLowerCase())) return `https:${trimmed.slice(5)}`;
    } catch {
      return trimmed;
    }
  }
  return trimmed;
}
