// The quick-reaction row above a message menu: the recent reactions, then "add reaction".
import { useState } from 'react';
import { EmojiValue } from './EmojiValue';
import { Icon } from '../kit/Icon';
import { readRecentReactions } from './reactions';

export interface ReactionBarProps {
  addReactionLabel: string;
  onReaction: (emoji: string) => void;
  onAddReaction: () => void;
}

export function ReactionBar({ addReactionLabel, onReaction, onAddReaction }: ReactionBarProps) {
  const [recent] = useState(readRecentReactions);
  return (
    <div className="tuvimo-reaction-bar" data-reaction-bar="">
      <div className="tuvimo-reaction-bar__scroller" data-reaction-scroller="">
        {recent.map((emoji) => (
          <button key={emoji} type="button" className="tuvimo-reaction-bar__button" onClick={() => onReaction(emoji)}>
            <EmojiValue value={emoji} size={22} />
          </button>
        ))}
      </div>
      <button
        type="button"
        className="tuvimo-reaction-bar__button tuvimo-reaction-bar__add"
        aria-label={addReactionLabel}
        title={addReactionLabel}
        onClick={onAddReaction}
      >
        <Icon name="plus" color="currentColor" />
      </button>
    </div>
  );
}
