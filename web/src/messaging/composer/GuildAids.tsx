// The guild channel's writing aids: "@" suggestions of members and roles, and the "/" list of
// bot commands with the form of the picked command's options.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { api } from '../../shell/api/api';
import { apiRequest } from '../../shell/api/requestCore';
import { useDictionaryText } from '../../shell/api/deps';
import { formatNumber, useTranslation } from '../../shell/i18n';
import { CommandEntityPicker } from './CommandEntityPicker';
import { isEntityKind, optionEntities, type ChannelCandidate, type EntityKind, type OptionEntity } from './commandEntities';
import { useCommandPanelPlace } from './commandPanelPlace';
import {
  DEFAULT_ROLE_COLOR,
  buildCommandLine,
  commandQuery,
  insertMention,
  memberLabel,
  mentionCandidates,
  mentionQuery,
  missingRequiredOptions,
  rankCommands,
  type GuildCommand,
  type MemberCandidate,
  type RoleCandidate,
} from './mentions';

type Json = Record<string, unknown>;
const list = (answer: unknown, key: string): Json[] => (Array.isArray(answer) ? answer : Array.isArray((answer as Json)?.[key]) ? ((answer as Json)[key] as Json[]) : []);
const textOf = (v: unknown) => (typeof v === 'string' ? v : null);

export function getGuildCommands(guildId: number): Promise<{ commands: GuildCommand[] }> {
  return apiRequest(`/api/guilds/${guildId}/commands`);
}

type GuildData = { members: MemberCandidate[]; roles: RoleCandidate[]; channels: ChannelCandidate[]; commands: GuildCommand[] };
const NO_DATA: GuildData = { members: [], roles: [], channels: [], commands: [] };

/** The text and voice channels a channel option may name. */
const channelCandidates = (channels: Json[]): ChannelCandidate[] =>
  channels.flatMap((c) => (c.type === 'text' || c.type === 'voice' ? [{ id: Number(c.id), name: String(c.name ?? ''), voice: c.type === 'voice' }] : []));

/** Members, roles, channels and commands of the guild, reloaded when the guild or channel changes. */
function useGuildData(guildId: number | null, channelId: number | null) {
  const [data, setData] = useState<GuildData>(NO_DATA);
  useEffect(() => {
    setData(NO_DATA);
    if (guildId === null) return;
    let live = true;
    void api.getGuildMembers(guildId).then(
      (answer: unknown) =>
        live &&
        setData((d) => ({
          ...d,
          members: list(answer, 'members').map((m) => {
            const user = (m.user as Json | undefined) ?? {};
            return {
              id: Number(m.user_id ?? m.id ?? user.id),
              username: textOf(m.username ?? user.username) ?? '',
              display_name: textOf(m.display_name ?? user.display_name),
              avatar_url: textOf(m.avatar_url ?? user.avatar_url),
              nickname: textOf(m.nickname),
            };
          }),
        })),
      () => {},
    );
    void api.getRoles(guildId).then(
      (answer: unknown) =>
        live &&
        setData((d) => ({
          ...d,
          roles: list(answer, 'roles').map((r) => ({ id: Number(r.id), name: String(r.name ?? ''), color: textOf(r.color) || DEFAULT_ROLE_COLOR })),
        })),
      () => {},
    );
    void api.getChannels(guildId).then(
      (answer: unknown) => live && setData((d) => ({ ...d, channels: channelCandidates(list(answer, 'channels')) })),
      () => {},
    );
    void getGuildCommands(guildId).then(
      (answer) => live && setData((d) => ({ ...d, commands: (answer?.commands ?? []).filter((c) => !c.disabled) })),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [guildId, channelId]);
  return data;
}

export interface PendingCommand {
  command: GuildCommand;
  values: Record<string, string>;
}

export interface GuildAids {
  /** Called on every change of the composer text with its caret. */
  textChanged(text: string, caret: number): void;
  /** The suggestion keys; answers whether the key was taken. */
  keyDown(event: KeyboardEvent): boolean;
  pending: PendingCommand | null;
  /** The line the composer shows and sends for a pending command. */
  commandLine: string | null;
  commandReady: boolean;
  dropCommand(): void;
  panel: React.ReactNode;
}

export function useGuildAids(opts: {
  guildId: number | null;
  channelId: number | null;
  ownId: number | null;
  setText(text: string, caret: number): void;
  submit(): void;
}): GuildAids {
  const text = useDictionaryText();
  const data = useGuildData(opts.guildId, opts.channelId);
  const [mention, setMention] = useState<{ start: number; caret: number; query: string } | null>(null);
  const [commandList, setCommandList] = useState<string | null>(null);
  const [selected, setSelected] = useState(0);
  const [pending, setPending] = useState<PendingCommand | null>(null);
  const latest = useRef(opts);
  latest.current = opts;

  useEffect(() => {
    setPending(null);
    setMention(null);
    setCommandList(null);
  }, [opts.guildId, opts.channelId]);

  const inGuild = opts.guildId !== null;
  const shownMentions = mention ? mentionCandidates(data.members, data.roles, mention.query, opts.ownId) : { members: [], roles: [] };
  const mentionRows = shownMentions.members.length + shownMentions.roles.length;
  const mentionOpen = !!mention && mentionRows > 0;
  const ranked = commandList !== null ? rankCommands(data.commands, commandList) : [];
  const listOpen = commandList !== null && inGuild && data.commands.length > 0;

  const textChanged = (value: string, caret: number) => {
    if (!inGuild) return;
    if (pending) setPending(null);
    const q = commandQuery(value);
    if (q !== null && data.commands.length > 0) {
      setCommandList(q);
      setMention(null);
      setSelected(0);
      return;
    }
    setCommandList(null);
    if (data.members.length === 0 && data.roles.length === 0) return setMention(null);
    const found = mentionQuery(value, caret);
    setMention(found ? { start: found.start, caret, query: found.query } : null);
    setSelected(0);
  };

  const pickMention = (token: string, current: string) => {
    if (!mention) return;
    const next = insertMention(current, mention.start, mention.caret, token);
    setMention(null);
    latest.current.setText(next.text, next.caret);
  };

  const pickCommand = (command: GuildCommand) => {
    setPending({ command, values: {} });
    setCommandList(null);
    latest.current.setText('', 0);
  };

  const currentText = useRef('');
  const keyDown = (event: KeyboardEvent): boolean => {
    if (listOpen && ranked.length > 0) {
      if (event.key === 'Escape') return (setCommandList(null), true);
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        setSelected((s) => (s + (event.key === 'ArrowDown' ? 1 : ranked.length - 1)) % ranked.length);
        return true;
      }
      if (event.key === 'Enter' || event.key === 'Tab') {
        pickCommand(ranked[Math.min(selected, ranked.length - 1)]!);
        return true;
      }
    }
    if (mentionOpen) {
      if (event.key === 'Escape') return (setMention(null), true);
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        setSelected((s) => (s + (event.key === 'ArrowDown' ? 1 : mentionRows - 1)) % mentionRows);
        return true;
      }
      if (event.key === 'Enter') {
        const i = Math.min(selected, mentionRows - 1);
        const token = i < shownMentions.members.length ? `<@${shownMentions.members[i]!.id}>` : `<@&${shownMentions.roles[i - shownMentions.members.length]!.id}>`;
        pickMention(token, currentText.current);
        return true;
      }
    }
    return false;
  };

  const { t, language, format } = useTranslation();
  const entityTexts = t.messages.commandOption;
  const w = t.messages.guildAids;
  const entities = useMemo(() => {
    const sources = { users: data.members, channels: data.channels, roles: data.roles };
    const texts = { member: (id: number) => format(entityTexts.memberFallback, { id }), role: entityTexts.roleHint, voiceChannel: entityTexts.voiceChannel, textChannel: entityTexts.textChannel };
    return (kind: EntityKind): OptionEntity[] => optionEntities(kind, sources, texts);
  }, [data.members, data.channels, data.roles, entityTexts, format]);
  const panelRef = useRef<HTMLDivElement>(null);
  const place = useCommandPanelPlace(panelRef, listOpen || !!pending);
  const placed = { ref: panelRef, style: { transform: place.offset ? `translateX(${place.offset}px)` : undefined } };

  // The first field takes the focus once the form shows: after the composer's own focus, which
  // emptying its text for the picked command asks for in the next frame.
  const pendingCommand = pending?.command;
  useEffect(() => {
    if (!pendingCommand) return;
    const frame = requestAnimationFrame(() => panelRef.current?.querySelector<HTMLElement>('[data-first-field]')?.focus());
    return () => cancelAnimationFrame(frame);
  }, [pendingCommand]);

  const missing = pending ? missingRequiredOptions(pending.command, pending.values) : [];
  const setValue = (name: string, value: string) => setPending((p) => (p ? { ...p, values: { ...p.values, [name]: value } } : p));

  let panel: React.ReactNode = null;
  if (listOpen) {
    panel = (
      <div className="guild-aids__panel slash-commands" {...placed}>
        <div
          className="guild-aids__resize"
          role="separator"
          aria-orientation="horizontal"
          aria-label={entityTexts.listHeight}
          aria-valuenow={place.height}
          tabIndex={0}
          data-keeps-focus
          {...place.handle}
        />
        <div className="guild-aids__header guild-aids__header--movable" {...place.header}>
          {format(w.commands, { n: formatNumber(ranked.length, language) })}
        </div>
        <div className="guild-aids__list" role="listbox" style={{ height: place.height }}>
          {ranked.length === 0 && <div className="guild-aids__empty">{w.noResults}</div>}
          {ranked.map((c, i) => (
            <div key={`${c.bot_id}:${c.name}`} role="option" aria-selected={i === selected} className="guild-aids__row" onMouseDown={(e) => e.preventDefault()} onClick={() => pickCommand(c)}>
              <b>/{c.name}</b> {(c.options ?? []).map((o) => (o.required ? `<${o.name}>` : `[${o.name}]`)).join(' ')}
              <div className="guild-aids__hint">
                {format(w.commandHint, { description: c.description, bot: c.bot_display_name || c.bot_name })}
              </div>
            </div>
          ))}
        </div>
      </div>
    );
  } else if (pending) {
    const options = pending.command.options ?? [];
    const firstFocus = options.find((o) => o.required) ?? options[0];
    panel = (
      <div
        className="guild-aids__panel slash-command-form"
        {...placed}
        onKeyDown={(e) => {
          if (e.key === 'Escape') setPending(null);
          else if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
            e.preventDefault();
            if (missing.length === 0) latest.current.submit();
          }
        }}
      >
        <div className="guild-aids__header guild-aids__header--movable" {...place.header}>
          <b>/{pending.command.name}</b> {format(w.bot, { bot: pending.command.bot_display_name || pending.command.bot_name })} {pending.command.description}
          <button type="button" onClick={() => setPending(null)}>
            {w.cancel}
          </button>
        </div>
        {options.length === 0 && <div>{w.noOptions}</div>}
        {options.map((o) => {
          const head = (
            <>
              {o.name} <span>{o.required ? w.required : w.optional}</span> <span>{o.type === 'user' ? w.typeUser : o.type === 'channel' ? w.typeChannel : o.type === 'role' ? w.typeRole : o.type}</span>
            </>
          );
          // Not a label: a click on its text would press the chip's clear button.
          if (isEntityKind(o.type))
            return (
              <div key={o.name} className="guild-aids__option" data-option={o.name}>
                {head}
                <CommandEntityPicker
                  kind={o.type}
                  entities={entities(o.type)}
                  value={pending.values[o.name] ?? ''}
                  autoFocus={o === firstFocus}
                  onPick={(token) => setValue(o.name, token)}
                  onClear={() => setValue(o.name, '')}
                  onLeave={() => setPending(null)}
                />
              </div>
            );
          return (
            <label key={o.name} className="guild-aids__option">
              {head}
              {o.type === 'boolean' ? (
                <input type="checkbox" checked={pending.values[o.name] === 'true'} onChange={(e) => setValue(o.name, e.target.checked ? 'true' : 'false')} />
              ) : o.choices?.length ? (
                <select value={pending.values[o.name] ?? ''} onChange={(e) => setValue(o.name, e.target.value)}>
                  <option value="">{o.required ? w.chooseValue : w.notChosen}</option>
                  {o.choices.map((ch) => (
                    <option key={ch.value} value={ch.value}>
                      {ch.name}
                    </option>
                  ))}
                </select>
              ) : (
                <input
                  autoFocus={o === firstFocus}
                  data-first-field={o === firstFocus || undefined}
                  inputMode={o.type === 'number' ? 'numeric' : undefined}
                  placeholder={o.description || (o.required ? w.requiredPlaceholder : w.optionalPlaceholder)}
                  value={pending.values[o.name] ?? ''}
                  onChange={(e) => setValue(o.name, e.target.value)}
                  onKeyDown={(e) => {
                    if (e.key === 'Backspace' && !(pending.values[o.name] ?? '')) setPending(null);
                  }}
                />
              )}
            </label>
          );
        })}
        {missing.length > 0 && <div className="guild-aids__missing">{format(w.fillIn, { names: missing.map((o) => o.name).join(', ') })}</div>}
      </div>
    );
  } else if (mentionOpen) {
    panel = (
      <div className="guild-aids__panel mention-suggestions" role="listbox">
        {shownMentions.roles.length > 0 && shownMentions.members.length > 0 && <div className="guild-aids__header">{text('app.members')}</div>}
        {shownMentions.members.map((m, i) => (
          <div key={`m${m.id}`} role="option" aria-selected={i === selected} className="guild-aids__row" onMouseDown={(e) => e.preventDefault()} onClick={() => pickMention(`<@${m.id}>`, currentText.current)}>
            {memberLabel(m)} <span className="guild-aids__hint">@{m.username}</span>
          </div>
        ))}
        {shownMentions.roles.length > 0 && <div className="guild-aids__header">{w.roles}</div>}
        {shownMentions.roles.map((r, j) => {
          const i = shownMentions.members.length + j;
          return (
            <div key={`r${r.id}`} role="option" aria-selected={i === selected} className="guild-aids__row" onMouseDown={(e) => e.preventDefault()} onClick={() => pickMention(`<@&${r.id}>`, currentText.current)}>
              <span style={{ color: r.color }}>@{r.name}</span> <span className="guild-aids__hint">{w.role}</span>
            </div>
          );
        })}
      </div>
    );
  }

  return {
    textChanged: (value, caret) => {
      currentText.current = value;
      textChanged(value, caret);
    },
    keyDown,
    pending,
    commandLine: pending ? buildCommandLine(pending.command, pending.values) : null,
    commandReady: !!pending && missing.length === 0,
    dropCommand: () => setPending(null),
    panel,
  };
}
