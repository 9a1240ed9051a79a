// The stand-in player bar's icons (the kit has no skip or volume-up drawings). An unknown name
// draws an empty box of the same size.
const PATHS: Record<string, string> = {
  'chevron-right': 'M9 6l6 6-6 6',
  'chevron-left': 'M15 6l-6 6 6 6',
  plus: 'M12 5v14M5 12h14',
  pause: 'M8 5v14M16 5v14',
  play: 'M7 5l12 7-12 7z',
  'music-alt': 'M9 18V6l10-2v12M9 18a3 3 0 1 1-6 0 3 3 0 0 1 6 0zM19 16a3 3 0 1 1-6 0 3 3 0 0 1 6 0z',
  check: 'M5 12l5 5 9-10',
  close: 'M6 6l12 12M18 6L6 18',
  'volume-up': 'M4 9h4l5-4v14l-5-4H4zM16 9a4 4 0 0 1 0 6',
  'volume-off': 'M4 9h4l5-4v14l-5-4H4zM16 9l5 6M21 9l-5 6',
  'skip-back': 'M6 5v14M18 5L8 12l10 7z',
  'skip-forward': 'M18 5v14M6 5l10 7-10 7z',
  'window-restore': 'M5 9h10v10H5zM9 5h10v10',
};

export interface StandInIconProps {
  name: string;
  className?: string;
  size?: number;
}

export function StandInIcon({ name, className, size = 18 }: StandInIconProps) {
  const path = PATHS[name];
  return (
    <svg
      className={['tuvimo-icon', className].filter(Boolean).join(' ')}
      data-icon={name}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {path ? <path d={path} /> : null}
    </svg>
  );
}
