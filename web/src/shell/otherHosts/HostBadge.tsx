// "#login" beside names that live on another host.
import { useEffect, useState } from 'react';
import { getViewerHost, onViewerHostChange } from '../api/hosts';
import { Tooltip } from './Tooltip';
import './otherHosts.css';

export function HostBadge({
  label,
  hostname,
  sizeClass = 'text-[10px]',
  hideSameHost = false,
  variant = 'badge',
}: {
  label: string;
  hostname?: string;
  sizeClass?: string;
  hideSameHost?: boolean;
  variant?: 'badge' | 'text';
}) {
  const [viewer, setViewer] = useState(getViewerHost);
  useEffect(() => onViewerHostChange(() => setViewer(getViewerHost())), []);
  if (!label) return null;
  if (hideSameHost && hostname && hostname.toLowerCase() === viewer.toLowerCase()) return null;
  const tip = hostname && hostname !== label ? `#${label} (${hostname})` : `#${label}`;
  return (
    <Tooltip text={tip} triggerClassName="host-badge-trigger">
      <span className={`host-badge host-badge--${variant} ${sizeClass}`} data-host={hostname ?? ''}>
        #{label}
      </span>
    </Tooltip>
  );
}

export default HostBadge;
