// The field of a user, channel or role option of a bot command: the chosen entity as a chip that
// can be cleared, else a search over the guild's members, channels or roles.
import { useState, type KeyboardEvent } from 'react';
import { useTranslation } from '../../shell/i18n/useTranslation';
import { matchEntities, type EntityKind, type OptionEntity } from './commandEntities';

export interface CommandEntityPickerProps {
  kind: EntityKind;
  entities: OptionEntity[];
  value: string;
  autoFocus?: boolean;
  onPick(token: string): void;
  onClear(): void;
  /** Backspace in the empty search field: the command is left. */
  onLeave(): void;
}

function EntityMark({ kind, entity }: { kind: EntityKind; entity: OptionEntity }) {
  if (kind === 'user')
    return entity.avatar ? (
      <img className="command-entity__avatar" src={entity.avatar} alt="" />
    ) : (
      <span className="command-entity__avatar">{entity.label.slice(0, 1).toUpperCase()}</span>
    );
  if (kind === 'role') return <span className="command-entity__icon" style={{ color: entity.color }}>@</span>;
  return <span className="command-entity__icon">{entity.voice ? '🔊' : '#'}</span>;
}

export function CommandEntityPicker({ kind, entities, value, autoFocus, onPick, onClear, onLeave }: CommandEntityPickerProps) {
  const { t } = useTranslation();
  const texts = t.messages.commandOption;
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);

  if (value.trim()) {
    const entity = entities.find((e) => e.token === value.trim()) ?? { token: value, label: value, hint: null, search: '' };
    return (
      <span className="command-entity command-entity--chosen" data-entity-token={entity.token}>
        <EntityMark kind={kind} entity={entity} />
        <span className="command-entity__label" style={kind === 'role' ? { color: entity.color } : undefined}>
          {entity.label}
        </span>
        {entity.hint ? <span className="command-entity__hint">{entity.hint}</span> : null}
        <button type="button" className="command-entity__clear" aria-label={texts.clearValue} title={texts.clearValue} onClick={onClear}>
          ×
        </button>
      </span>
    );
  }

  const shown = matchEntities(entities, query);
  const at = Math.min(selected, Math.max(0, shown.length - 1));
  const pick = (entity: OptionEntity) => {
    onPick(entity.token);
    setQuery('');
    setSelected(0);
  };
  const keyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      setSelected(e.key === 'ArrowDown' ? Math.min(at + 1, shown.length - 1) : Math.max(at - 1, 0));
    } else if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      // Enter picks here; the form submits only once every option holds a value.
      e.preventDefault();
      e.stopPropagation();
      if (shown[at]) pick(shown[at]);
    } else if (e.key === 'Escape' && query) {
      e.stopPropagation();
      setQuery('');
    } else if (e.key === 'Backspace' && !query) onLeave();
  };
  const placeholder = kind === 'user' ? texts.searchUser : kind === 'channel' ? texts.searchChannel : texts.searchRole;
  return (
    <span className="command-entity">
      <input
        className="command-entity__search"
        autoFocus={autoFocus}
        data-first-field={autoFocus || undefined}
        placeholder={placeholder}
        value={query}
        role="combobox"
        aria-expanded={shown.length > 0}
        onChange={(e) => {
          setQuery(e.target.value);
          setSelected(0);
        }}
        onKeyDown={keyDown}
      />
      <span className="command-entity__list" role="listbox">
        {shown.map((entity, i) => (
          <span
            key={entity.token}
            role="option"
            aria-selected={i === at}
            className="command-entity__row"
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => pick(entity)}
          >
            <EntityMark kind={kind} entity={entity} />
            <span className="command-entity__label" style={kind === 'role' ? { color: entity.color } : undefined}>
              {entity.label}
            </span>
            {entity.hint ? <span className="command-entity__hint">{entity.hint}</span> : null}
          </span>
        ))}
        {shown.length === 0 ? <span className="command-entity__empty">{query.trim() ? texts.nothingFound : texts.startTyping}</span> : null}
      </span>
    </span>
  );
}
