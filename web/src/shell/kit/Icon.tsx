// A named monochrome icon in the current text colour, and the product logo in any colour.
import './kit.css';
import type { CSSProperties } from 'react';
import { ICONS, LOGO_DRAWING, isIconName } from './icons';

export type IconVariant = 'primary' | 'muted' | 'accent';

const VARIANT_COLOURS: Record<IconVariant, string> = {
  primary: 'var(--text-primary)',
  muted: 'var(--text-muted)',
  accent: 'var(--accent-primary)',
};

export interface IconProps {
  name: string;
  className?: string;
  title?: string;
  ariaLabel?: string;
  variant?: IconVariant;
  color?: string;
  /** Width and height in px; without it the classes (or 1em) decide. */
  size?: number;
}

function mask(drawing: string): CSSProperties {
  const image = `url("${drawing}")`;
  return { WebkitMaskImage: image, maskImage: image };
}

export function Icon({ name, className = '', title, ariaLabel, variant = 'primary', color, size }: IconProps) {
  if (!isIconName(name)) return null;
  const sized: CSSProperties = size ? { width: size, height: size } : {};
  return (
    <span
      className={`kit-icon ${className}`.trim()}
      title={title}
      role={ariaLabel ? 'img' : undefined}
      aria-label={ariaLabel}
      aria-hidden={ariaLabel ? undefined : true}
      style={{ color: color ?? VARIANT_COLOURS[variant], ...sized }}
    >
      <span
        className="kit-icon__paint"
        aria-hidden="true"
        data-icon="true"
        data-icon-variant={variant}
        style={{ ...mask(ICONS[name]), transform: name === 'microphone-slash' ? 'scaleX(-1)' : undefined }}
      />
    </span>
  );
}

export interface TuvimoLogoProps {
  className?: string;
  colorVar?: string;
  size?: number;
}

export function TuvimoLogo({ className = '', colorVar = 'var(--text-primary)', size }: TuvimoLogoProps) {
  return (
    <span
      className={`kit-logo ${className}`.trim()}
      role="img"
      aria-label="Tuvimo"
      style={{ backgroundColor: colorVar, ...mask(LOGO_DRAWING), ...(size ? { width: size, height: size } : {}) }}
    />
  );
}
