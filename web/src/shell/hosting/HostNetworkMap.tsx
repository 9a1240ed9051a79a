// The user's finished hosts as a network: boxes that can be moved, federation links between
// them, and connecting two hosts with the SSH password of each.

import { useEffect, useMemo, useRef, useState } from 'react';
import { api } from '../api/api';
import { useTranslation } from '../i18n';
import { useDrawingDrag } from './drag';
import {
  MAP,
  boxTitle,
  dragNetworkPosition,
  drawnLinks,
  networkCentre,
  networkHeight,
  networkPosition,
  type HostLink,
} from './mapLayout';
import { jobName, type Position, type ProvisionJob } from './provisioning';
import { SshPasswordField } from './SshPasswordField';

export interface HostNetworkMapProps {
  jobs: ProvisionJob[];
  onAdd: () => void;
  onEdit: (job: ProvisionJob) => void;
}

// Places dragged in this page are kept for the page's life, saved or not.
const draggedPositions = new Map<number, Position>();

export function HostNetworkMap({ jobs, onAdd, onEdit }: HostNetworkMapProps) {
  const { t: dictionary } = useTranslation();
  const hosts = dictionary.hosts;
  const drawn = useMemo(() => jobs.filter((job) => job.status === 'succeeded'), [jobs]);
  const [links, setLinks] = useState<HostLink[]>([]);
  const [, setMoves] = useState(0);
  const [selected, setSelected] = useState<number | null>(null);
  const [target, setTarget] = useState<number | null>(null);
  const [passwords, setPasswords] = useState<[string, string]>(['', '']);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ ok: boolean; text: string } | null>(null);
  const svgRef = useRef<SVGSVGElement>(null);
  const height = networkHeight(drawn.length);

  const loadLinks = () => {
    api.listHostLinks().then(
      (answer) => setLinks(Array.isArray(answer?.links) ? answer.links : []),
      () => {},
    );
  };
  const jobsKey = jobs.map((job) => `${job.id}:${job.status}`).join(',');
  useEffect(loadLinks, [jobsKey]);

  const drag = useDrawingDrag<number>(
    svgRef,
    { width: MAP.width, height },
    (id, pointer) => {
      draggedPositions.set(id, dragNetworkPosition(pointer, drawn.length));
      setMoves((n) => n + 1);
    },
    (id) => {
      const position = draggedPositions.get(id);
      if (!position) return;
      api.saveHostLayout(id, { network: position }).then(
        () => {},
        () => setMessage({ ok: false, text: hosts.couldNotSaveLayout }),
      );
    },
  );

  const positions = new Map(drawn.map((job, index) => [job.id, networkPosition(job, index, draggedPositions)]));
  const visible = drawnLinks(links, new Set(positions.keys()));
  const byId = new Map(drawn.map((job) => [job.id, job]));
  const selectedJob = selected === null ? undefined : byId.get(selected);
  const targetJob = target === null ? undefined : byId.get(target);

  const connectPress = (id: number) => {
    setMessage(null);
    if (selected === null || selected === id) {
      setSelected((current) => (current === id ? null : id));
      setTarget(null);
      return;
    }
    setTarget(id);
  };

  const clear = () => {
    setSelected(null);
    setTarget(null);
    setPasswords(['', '']);
  };

  const submit = async () => {
    if (!selectedJob || !targetJob) return;
    setBusy(true);
    try {
      await api.connectHosts(selectedJob.id, targetJob.id, passwords[0], passwords[1]);
      clear();
      loadLinks();
      setMessage({ ok: true, text: hosts.hostsConnected });
    } catch {
      setMessage({
        ok: false,
        text: hosts.couldNotCompleteConnectionCheck,
      });
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="host-card host-map" aria-label={hosts.myHostNetwork}>
      <div className="host-card__head">
        <h3>{hosts.myHostNetwork}</h3>
        <button type="button" className="host-button" onClick={onAdd}>
          {hosts.AddHost}
        </button>
      </div>
      <p className="host-note">
        {hosts.moveHostsSelectConnectTwo}
      </p>
      <div className="host-drawing-scroll" style={{ maxHeight: MAP.maxPixelHeight }}>
        <svg
          ref={svgRef}
          className="host-drawing"
          viewBox={`0 0 ${MAP.width} ${height}`}
          style={{ minWidth: MAP.minPixelWidth }}
          data-height={height}
          onPointerMove={drag.move}
          onPointerUp={drag.end}
          onPointerCancel={drag.end}
        >
          {visible.map((link) => {
            const from = networkCentre(positions.get(link.source_id)!);
            const to = networkCentre(positions.get(link.target_id)!);
            return <line key={`${link.source_id}-${link.target_id}`} className="host-drawing__link" x1={from.x} y1={from.y} x2={to.x} y2={to.y} />;
          })}
          {drawn.map((job) => {
            const { x, y } = positions.get(job.id)!;
            const isSelected = job.id === selected || job.id === target;
            return (
              <g key={job.id} transform={`translate(${x} ${y})`} data-host-box={job.id}>
                <rect className={`host-drawing__box${isSelected ? ' is-selected' : ''}`} width={MAP.box.width} height={MAP.box.height} rx={12} />
                <rect className="host-drawing__handle" width={MAP.box.width} height={MAP.dragHandle} onPointerDown={drag.start(job.id)} />
                <text className="host-drawing__title" x={12} y={25} pointerEvents="none">
                  {boxTitle(job)}
                </text>
                <foreignObject x={8} y={42} width={MAP.box.width - 16} height={28}>
                  <div className="host-map__actions">
                    <button type="button" className="host-link-button" aria-pressed={isSelected} onClick={() => connectPress(job.id)}>
                      {hosts.connect}
                    </button>
                    <button type="button" className="host-link-button" onClick={() => onEdit(job)}>
                      {hosts.settings}
                    </button>
                  </div>
                </foreignObject>
              </g>
            );
          })}
        </svg>
      </div>
      {selectedJob && targetJob && (
        <form
          className="host-connect-form"
          onSubmit={(event) => {
            event.preventDefault();
            void submit();
          }}
        >
          {[selectedJob, targetJob].map((job, index) => (
            <div key={job.id} className="host-connect-form__host">
              <strong>{jobName(job)}</strong>
              <SshPasswordField
                address={job}
                value={passwords[index]!}
                onChange={(value) => setPasswords((current) => (index === 0 ? [value, current[1]] : [current[0], value]))}
                disabled={busy}
              />
            </div>
          ))}
          <div className="host-actions">
            <button type="submit" className="host-button host-button--primary" disabled={busy}>
              {busy ? '…' : hosts.connectHosts}
            </button>
            <button type="button" className="host-button" onClick={clear}>
              {hosts.cancel}
            </button>
          </div>
        </form>
      )}
      {message && <div className={`host-note ${message.ok ? 'host-note--success' : 'host-note--danger'}`}>{message.text}</div>}
    </section>
  );
}
