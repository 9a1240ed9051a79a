// Grey placeholder shapes shown while lists load. Hidden from assistive technology: the list's
// own "loading" status speaks for them.
import './kit.css';
import type { CSSProperties } from 'react';

export function SkeletonBlock({ className = '', style }: { className?: string; style?: CSSProperties }) {
  return <div className={`skeleton-block ${className}`.trim()} style={style} aria-hidden="true" />;
}

const circle = (size: number): CSSProperties => ({ width: size, height: size, borderRadius: '50%', flexShrink: 0 });
const bar = (width: string | number, height = 10): CSSProperties => ({ width, height, borderRadius: 6 });

const CONVERSATION_BARS: Array<[number, number]> = [
  [52, 78],
  [70, 57],
  [61, 73],
  [76, 61],
  [55, 80],
  [67, 65],
];

export function ConversationListSkeleton() {
  return (
    <div className="skeleton-list" aria-hidden="true">
      {CONVERSATION_BARS.map(([first, second], i) => (
        <div key={i} className="skeleton-row">
          <SkeletonBlock style={circle(44)} />
          <div className="skeleton-lines">
            <SkeletonBlock style={bar(`${first}%`, 12)} />
            <SkeletonBlock style={bar(`${second}%`)} />
          </div>
        </div>
      ))}
    </div>
  );
}

const CHANNEL_BARS = [48, 68, 56];

export function ChannelListSkeleton() {
  return (
    <div className="skeleton-list" aria-hidden="true">
      {[0, 1].map((group) => (
        <div key={group} className="skeleton-group" style={{ marginTop: group === 1 ? 20 : 0 }}>
          <SkeletonBlock style={bar(80)} />
          {CHANNEL_BARS.map((width, i) => (
            <div key={i} className="skeleton-row skeleton-row--compact">
              <SkeletonBlock style={{ width: 16, height: 16, borderRadius: 4 }} />
              <SkeletonBlock style={bar(`${width}%`)} />
            </div>
          ))}
        </div>
      ))}
    </div>
  );
}

export function GuildRailSkeleton() {
  return (
    <div className="skeleton-rail" aria-hidden="true">
      {[0, 1, 2, 3].map((i) => (
        <SkeletonBlock key={i} style={{ width: 48, height: 48, borderRadius: 16 }} />
      ))}
    </div>
  );
}

const MESSAGE_WIDTHS = [320, 240, 360, 280, 200, 300];

export function MessageSkeleton({ isConsecutive = false, variant = 0 }: { isConsecutive?: boolean; variant?: number }) {
  const v = Math.abs(Math.trunc(variant));
  const width = MESSAGE_WIDTHS[v % 6];
  return (
    <div className="skeleton-message" style={{ marginTop: isConsecutive ? 6 : 20 }} aria-hidden="true" data-consecutive={isConsecutive ? '' : undefined}>
      <div className="skeleton-message__avatar">{!isConsecutive && <SkeletonBlock style={circle(32)} />}</div>
      <div className="skeleton-message__bubble" style={{ width, maxWidth: 'calc(100% - 48px)' }}>
        {!isConsecutive && <SkeletonBlock className="skeleton-message__name" style={bar(64)} />}
        <SkeletonBlock style={bar('100%')} />
        {v % 3 !== 1 && <SkeletonBlock style={bar(v % 2 === 1 ? '58%' : '76%')} />}
      </div>
    </div>
  );
}

export function PostSkeleton({ variant = 0 }: { variant?: number }) {
  const kind = Math.abs(Math.trunc(variant)) % 3;
  return (
    <div className="skeleton-post" aria-hidden="true">
      <div className="skeleton-row">
        <SkeletonBlock style={circle(32)} />
        <div className="skeleton-lines">
          <SkeletonBlock style={bar(112)} />
          <SkeletonBlock style={bar(64)} />
        </div>
      </div>
      <SkeletonBlock style={bar('100%')} />
      <SkeletonBlock style={bar('80%')} />
      <SkeletonBlock style={bar('50%')} />
      {kind === 2 && (
        <div className="skeleton-row">
          <SkeletonBlock style={{ width: 40, height: 40, borderRadius: 8 }} />
          <div className="skeleton-lines">
            <SkeletonBlock style={bar('60%')} />
            <SkeletonBlock style={bar('30%')} />
          </div>
        </div>
      )}
      {kind === 1 && (
        <div className="skeleton-tiles">
          <SkeletonBlock style={{ aspectRatio: '16 / 9', borderRadius: 8 }} />
          <SkeletonBlock style={{ aspectRatio: '16 / 9', borderRadius: 8 }} />
        </div>
      )}
      {kind === 0 && <SkeletonBlock style={{ aspectRatio: '16 / 9', borderRadius: 8 }} />}
      <div className="skeleton-row">
        <SkeletonBlock style={bar(80)} />
        <SkeletonBlock style={bar(40)} />
      </div>
    </div>
  );
}

export function CommentSkeleton({ isConsecutive = false }: { isConsecutive?: boolean }) {
  return (
    <div className="skeleton-comment" style={{ marginTop: isConsecutive ? 8 : 20 }} aria-hidden="true" data-consecutive={isConsecutive ? '' : undefined}>
      <div className="skeleton-message__avatar">{!isConsecutive && <SkeletonBlock style={circle(32)} />}</div>
      <div className="skeleton-lines">
        {!isConsecutive && <SkeletonBlock style={bar(80)} />}
        <SkeletonBlock style={bar('90%')} />
        <SkeletonBlock style={bar('60%')} />
      </div>
    </div>
  );
}

export function MessageListSkeleton({ count = 6 }: { count?: number }) {
  return (
    <div className="skeleton-list" aria-hidden="true">
      {Array.from({ length: count }, (_, i) => (
        <MessageSkeleton key={i} variant={i} isConsecutive={i > 0 && i % 3 !== 0} />
      ))}
    </div>
  );
}

export function PostListSkeleton({ count = 4 }: { count?: number }) {
  return (
    <div className="skeleton-list skeleton-list--posts" aria-hidden="true">
      {Array.from({ length: count }, (_, i) => (
        <PostSkeleton key={i} variant={i} />
      ))}
    </div>
  );
}

export function CommentListSkeleton({ count = 5 }: { count?: number }) {
  return (
    <div className="skeleton-list" aria-hidden="true">
      {Array.from({ length: count }, (_, i) => (
        <CommentSkeleton key={i} isConsecutive={i % 2 === 1} />
      ))}
    </div>
  );
}
