// The diagram of one host: its main server and where storage and media run. Blocks move by their
// title; the circles connect a separate storage or media server to the main one.

import { useRef, useState } from 'react';
import { formatTranslation, useTranslation } from '../i18n';
import { useDrawingDrag } from './drag';
import {
  TOPOLOGY,
  dragTopologyPosition,
  topologyCentre,
  topologyPositions,
  type TopologyBlock,
} from './mapLayout';
import type { HostLayout } from './provisioning';

export interface HostTopologyEditorProps {
  layout: HostLayout;
  onChange: (layout: HostLayout) => void;
  /** Storage runs on a separate server. */
  storage: boolean;
  /** Media runs on a separate server. */
  media: boolean;
  /** A press of a block's circle. */
  onConnect: (block: TopologyBlock) => void;
  name: string;
}

export function HostTopologyEditor({ layout, onChange, storage, media, onConnect, name }: HostTopologyEditorProps) {
  const { t: dictionary } = useTranslation();
  const hosts = dictionary.hosts;
  const svgRef = useRef<SVGSVGElement>(null);
  const [selected, setSelected] = useState<TopologyBlock | null>(null);
  const positions = topologyPositions(layout);
  const layoutRef = useRef(layout);
  layoutRef.current = layout;
  const drag = useDrawingDrag<TopologyBlock>(
    svgRef,
    TOPOLOGY,
    (block, pointer) => onChange({ ...layoutRef.current, [block]: dragTopologyPosition(pointer) }),
    () => {},
  );

  const separate = { storage, media };
  const blocks: { id: TopologyBlock; title: string; subtitle: string }[] = [
    { id: 'main', title: name.slice(0, TOPOLOGY.titleLength), subtitle: hosts.mainHost },
    { id: 'storage', title: 'S3', subtitle: storage ? hosts.separateServer : hosts.mainHost2 },
    {
      id: 'media',
      title: 'LiveKit · Voice / Video',
      subtitle: media ? hosts.separateServer : hosts.mainHost2,
    },
  ];
  const mainCentre = topologyCentre(positions.main);

  return (
    <div className="host-topology">
      <p className="host-note">
        {hosts.dragBlocksTheirTitleConnect}
      </p>
      <div className="host-drawing-scroll">
        <svg
          ref={svgRef}
          className="host-drawing"
          viewBox={`0 0 ${TOPOLOGY.width} ${TOPOLOGY.height}`}
          style={{ minWidth: TOPOLOGY.minPixelWidth }}
          role="img"
          aria-label={hosts.hostTopology}
          onPointerMove={drag.move}
          onPointerUp={drag.end}
          onPointerCancel={drag.end}
        >
          {(['storage', 'media'] as const)
            .filter((block) => separate[block])
            .map((block) => {
              const to = topologyCentre(positions[block]);
              return <line key={block} className="host-drawing__link" x1={mainCentre.x} y1={mainCentre.y} x2={to.x} y2={to.y} />;
            })}
          {blocks.map((block) => {
            const { x, y } = positions[block.id];
            return (
              <g key={block.id} transform={`translate(${x} ${y})`} data-block={block.id}>
                <rect className={`host-drawing__box${selected === block.id ? ' is-selected' : ''}`} width={TOPOLOGY.block.width} height={TOPOLOGY.block.height} rx={12} />
                <rect className="host-drawing__handle" width={TOPOLOGY.block.width} height={TOPOLOGY.dragHandle} onPointerDown={drag.start(block.id)} />
                <text className="host-drawing__title" x={12} y={23} pointerEvents="none">
                  {block.title}
                </text>
                <text className="host-drawing__subtitle" x={12} y={58} pointerEvents="none">
                  {block.subtitle}
                </text>
                <circle
                  className="host-drawing__port"
                  cx={TOPOLOGY.block.width - 14}
                  cy={TOPOLOGY.block.height / 2 + 10}
                  r={8}
                  role="button"
                  tabIndex={0}
                  aria-label={formatTranslation(dictionary.hostAdd.connectBlock, { name: block.title })}
                  onClick={() => {
                    if (block.id === 'main') setSelected('main');
                    else setSelected(null);
                    onConnect(block.id);
                  }}
                />
              </g>
            );
          })}
        </svg>
      </div>
    </div>
  );
}
