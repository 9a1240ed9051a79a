// The mobile layout: inside the Android shell, or a mobile browser outside any shell (a narrow
// window counts).
import { useEffect, useState } from 'react';
import { getPlatformName, isAndroidShell } from '../../shell/bridge/platform';

export function isMobileLayout(): boolean {
  return isAndroidShell() || getPlatformName() === 'MobileWeb';
}

export function useMobileLayout(): boolean {
  const [mobile, setMobile] = useState(isMobileLayout);
  useEffect(() => {
    const follow = () => setMobile(isMobileLayout());
    window.addEventListener('resize', follow);
    return () => window.removeEventListener('resize', follow);
  }, []);
  return mobile;
}
