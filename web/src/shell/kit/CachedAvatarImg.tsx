// A bare avatar picture from the image cache, framed by the position and zoom its address
// carries. Until the cache has answered the picture keeps its space but stays hidden.
import { useEffect, useState, type CSSProperties, type ImgHTMLAttributes, type SyntheticEvent } from 'react';
import { AVATAR_SIZE_PX, avatarImageSource, normalizeMediaAddress, resolveMediaAddress } from './avatarImages';
import { splitAvatarFraming } from './avatarFraming';

export interface CachedAvatarImgProps extends Omit<ImgHTMLAttributes<HTMLImageElement>, 'src'> {
  src?: string | null;
  /** Each failed attempt, the cached copy's included. */
  onImageAttemptError?: (event: SyntheticEvent<HTMLImageElement>) => void;
}

interface Lookup {
  key: string;
  local: string | null;
  /** The cached copy failed; the address itself is shown. */
  cachedFailed: boolean;
}

function useOnlineGeneration(): number {
  const [generation, setGeneration] = useState(0);
  useEffect(() => {
    const bump = () => setGeneration((g) => g + 1);
    window.addEventListener('online', bump);
    return () => window.removeEventListener('online', bump);
  }, []);
  return generation;
}

export function CachedAvatarImg({
  src,
  style,
  className,
  onError,
  onImageAttemptError,
  alt = '',
  loading,
  ...rest
}: CachedAvatarImgProps) {
  const framing = splitAvatarFraming(src ?? '');
  const normalized = (avatarImageSource().normalize ?? normalizeMediaAddress)(framing.url);
  const address = normalized ? resolveMediaAddress(normalized) : null;
  const online = useOnlineGeneration();
  const key = `${address ?? ''}|${online}`;
  const [lookup, setLookup] = useState<Lookup | null>(() => {
    const known = address ? avatarImageSource().get?.(address, AVATAR_SIZE_PX) : undefined;
    return known !== undefined ? { key, local: known ?? null, cachedFailed: false } : null;
  });

  useEffect(() => {
    if (!address) return;
    let current = true;
    if (lookup?.key === key) return;
    const known = avatarImageSource().get?.(address, AVATAR_SIZE_PX);
    if (known !== undefined) {
      setLookup({ key, local: known ?? null, cachedFailed: false });
      return;
    }
    avatarImageSource()
      .getOrFetch(address, AVATAR_SIZE_PX)
      .catch(() => null)
      .then((local) => {
        if (current) setLookup({ key, local: local ?? null, cachedFailed: false });
      });
    return () => {
      current = false;
    };
  }, [address, key, lookup?.key]);

  if (!address) return null;
  const answered = lookup?.key === key;
  const useCached = answered && !!lookup.local && !lookup.cachedFailed;
  const shown = useCached ? (lookup.local as string) : address;

  const framed: CSSProperties = framing.position
    ? {
        objectFit: 'cover',
        objectPosition: `${framing.position.x * 100}% ${framing.position.y * 100}%`,
      }
    : {};
  const zoomed = framing.position !== null && framing.zoom > 1;
  const imageStyle: CSSProperties = {
    ...(zoomed ? { width: '100%', height: '100%' } : {}),
    ...style,
    ...framed,
    ...(zoomed ? { transform: `scale(${framing.zoom})`, transformOrigin: 'center' } : {}),
    ...(answered ? {} : { visibility: 'hidden' }),
  };

  const handleError = (event: SyntheticEvent<HTMLImageElement>) => {
    onImageAttemptError?.(event);
    if (useCached) {
      setLookup({ key, local: lookup.local, cachedFailed: true });
      return;
    }
    onError?.(event);
  };

  const image = (
    <img
      {...rest}
      src={answered ? shown : undefined}
      alt={alt}
      loading={useCached ? 'eager' : loading}
      className={zoomed ? undefined : className}
      style={imageStyle}
      onError={handleError}
      data-avatar-source={answered ? (useCached ? 'cache' : 'address') : 'pending'}
    />
  );
  if (!zoomed) return image;
  return (
    <span className={`kit-avatar-zoom ${className ?? ''}`.trim()} style={{ overflow: 'hidden', display: 'inline-block' }}>
      {image}
    </span>
  );
}
