import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
import { SETTINGS_CHANGED_EVENT, loadSettings } from './settings';

const GifAutoplayContext = createContext(true);

const readGifAutoplay = () => loadSettings().gifAutoplay !== false;

export function GifAutoplayProvider({ children }: { children: ReactNode }) {
  const [value, setValue] = useState(readGifAutoplay);
  useEffect(() => {
    const refresh = () => setValue(readGifAutoplay());
    window.addEventListener(SETTINGS_CHANGED_EVENT, refresh);
    window.addEventListener('storage', refresh);
    return () => {
      window.removeEventListener(SETTINGS_CHANGED_EVENT, refresh);
      window.removeEventListener('storage', refresh);
    };
  }, []);
  return <GifAutoplayContext.Provider value={value}>{children}</GifAutoplayContext.Provider>;
}

export function useGifAutoplay(): boolean {
  return useContext(GifAutoplayContext);
}
