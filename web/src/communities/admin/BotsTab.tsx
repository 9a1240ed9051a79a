// The server settings' bots tab: add a bot by its login, each bot's permission panel, removal,
// and the slash commands with their switch. Without MANAGE_BOTS everything is listed but disabled.
import { useCallback, useEffect, useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { appConfirm } from '../../shell/kit/confirm';
import type { DictionaryKey } from '../../shell/i18n/dictionaries';
import { formatTranslation } from '../../shell/i18n/useTranslation';
import { StatusAvatar } from '../../shell/kit/StatusAvatar';
import { guildApi } from '../api';
import { GUILD_PERMISSIONS as P, hasPermission, serverPermissionBits } from '../permissions';
import { botBitChecked, botBitKey, commandOptionText, toggleBotBit } from './bots';
import { botLookupInput } from './guildSettings';
import { isRecord } from '../../shell/core/isRecord';

type Json = Record<string, unknown>;
const listOf = (answer: unknown, key: string): Json[] => (isRecord(answer) && Array.isArray(answer[key]) ? (answer[key] as unknown[]).filter(isRecord) : []);
const textOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);
const nameOf = (b: Json) => String(b.display_name || b.username || '');

interface BitChoice {
  bit: string;
  label: string;
}

export function BotsTab({ guildId, ownerId, currentUserId }: { guildId: number; ownerId: unknown; currentUserId: number | null }) {
  const t = useDictionaryText();
  const tk = (key: string) => t(key as DictionaryKey);
  const [bits, setBits] = useState<bigint | null>(null);
  const [bots, setBots] = useState<Json[]>([]);
  const [commands, setCommands] = useState<Json[]>([]);
  const [edited, setEdited] = useState<Record<string, string>>({});
  const [openBot, setOpenBot] = useState<string | null>(null);
  const [choices, setChoices] = useState<BitChoice[]>([]);
  const [lookup, setLookup] = useState('');
  const [found, setFound] = useState<Json | null>(null);
  const [busy, setBusy] = useState(false);
  const [savingBot, setSavingBot] = useState<string | null>(null);
  const [toggling, setToggling] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const fail = (e: unknown) => setError(textOf(e, t('errors.failedToSave')));

  const owner = currentUserId !== null && String(ownerId) === String(currentUserId);
  const may = owner || hasPermission(bits, P.MANAGE_BOTS);

  useEffect(() => {
    if (owner || currentUserId === null) return;
    let live = true;
    guildApi
      .getGuildMember<Json>(guildId, currentUserId, { requireFresh: true })
      .then((a) => live && setBits(serverPermissionBits(isRecord(a) && isRecord(a.member) ? a.member.permissions : undefined)))
      .catch(() => live && setBits(null));
    return () => {
      live = false;
    };
  }, [guildId, currentUserId, owner]);

  const reload = useCallback(async () => {
    try {
      const [b, c] = await Promise.all([guildApi.getGuildBots<Json>(guildId), guildApi.getGuildCommands<Json>(guildId)]);
      const list = listOf(b, 'bots');
      setBots(list);
      setEdited(Object.fromEntries(list.map((x) => [String(x.id), typeof x.permissions === 'string' ? x.permissions : '0'])));
      setCommands(listOf(c, 'commands'));
    } catch (e) {
      fail(e);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [guildId]);
  useEffect(() => void reload(), [reload]);

  const find = async () => {
    const login = lookup.trim().replace(/^@/, '');
    if (!login) return;
    setError(null);
    try {
      const a = await guildApi.lookupBot<Json>(guildId, login);
      setFound(isRecord(a) && isRecord(a.bot) ? a.bot : null);
    } catch (e) {
      setFound(null);
      fail(e);
    }
  };

  const add = async (bot: Json) => {
    if (busy) return;
    setBusy(true);
    try {
      await guildApi.addBotToGuild(guildId, Number(bot.id));
      setFound(null);
      setLookup('');
      await reload();
    } catch (e) {
      fail(e);
    } finally {
      setBusy(false);
    }
  };

  const remove = async (bot: Json) => {
    if (busy || !(await appConfirm({ title: t('guildBots.remove'), message: t('guildBots.removeConfirm'), confirmLabel: t('guildBots.remove'), variant: 'danger' }))) return;
    setBusy(true);
    try {
      await guildApi.removeBotFromGuild(guildId, Number(bot.id));
      if (openBot === String(bot.id)) setOpenBot(null);
      await reload();
    } catch (e) {
      fail(e);
    } finally {
      setBusy(false);
    }
  };

  const takePermissions = (id: string, answer: unknown) => {
    if (!isRecord(answer)) return;
    setChoices(listOf(answer, 'available').map((x) => ({ bit: String(x.bit), label: String(x.label ?? x.bit) })));
    setEdited((m) => ({ ...m, [id]: typeof answer.permissions === 'string' ? answer.permissions : '0' }));
  };

  const togglePanel = async (bot: Json) => {
    const id = String(bot.id);
    if (openBot === id) return setOpenBot(null);
    setOpenBot(id);
    setChoices([]);
    try {
      takePermissions(id, await guildApi.getGuildBotPermissions<Json>(guildId, id));
    } catch (e) {
      fail(e);
    }
  };

  const savePermissions = async (id: string) => {
    if (savingBot) return;
    setSavingBot(id);
    setError(null);
    try {
      takePermissions(id, await guildApi.setGuildBotPermissions<Json>(guildId, id, edited[id] ?? '0'));
    } catch (e) {
      fail(e);
    } finally {
      setSavingBot(null);
    }
  };

  const toggleCommand = async (c: Json) => {
    const key = `${String(c.bot_id)}:${String(c.name)}`;
    if (toggling) return;
    setToggling(key);
    try {
      const a = await guildApi.setGuildBotCommandDisabled<Json>(guildId, Number(c.bot_id), String(c.name), !c.disabled);
      const disabled = isRecord(a) && typeof a.disabled === 'boolean' ? a.disabled : !c.disabled;
      setCommands((l) => l.map((x) => (x === c ? { ...x, disabled } : x)));
    } catch (e) {
      fail(e);
    } finally {
      setToggling(null);
    }
  };

  const optionCopy = { required: t('guildBots.optionRequired'), optional: t('guildBots.optionOptional'), choices: t('guildBots.optionChoices') };
  const hint = t('guildBots.usernamePlaceholder');

  return (
    <div data-testid="bots-tab">
      {!may && <p className="guild-admin-hint">{t('guildBots.viewOnly')}</p>}
      {error && <p className="guild-admin-error">{error}</p>}
      <fieldset className="guild-admin-field" disabled={!may}>
        <legend>{t('guildBots.addTitle')}</legend>
        <p className="guild-admin-hint">
          {t('guildBots.addHintPrefix')}
          <code>{hint}</code>
          {t('guildBots.addHintSuffix')}
        </p>
        <div className="guild-admin-row">
          <input
            value={lookup}
            placeholder={hint}
            aria-label={t('guildBots.addTitle')}
            onChange={(e) => setLookup(botLookupInput(e.target.value))}
            onKeyDown={(e) => e.key === 'Enter' && void find()}
          />
          <button type="button" className="guild-admin-button" disabled={!lookup.trim().replace(/^@/, '')} onClick={() => void find()}>
            {t('guildBots.find')}
          </button>
        </div>
        {found && (
          <div className="guild-admin-item" data-testid="bot-found">
            <StatusAvatar name={nameOf(found)} avatarUrl={typeof found.avatar_url === 'string' ? found.avatar_url : null} showStatus={false} sizeClass="w-8 h-8" />
            <span className="guild-admin-name">
              {nameOf(found)}
              {found.official === true && <span className="guild-admin-badge">✓</span>} @{String(found.username)}
              {typeof found.description === 'string' && found.description && <span className="guild-admin-hint"> {found.description}</span>}
              {typeof found.owner_username === 'string' && <span className="guild-admin-hint"> {formatTranslation(t('guildBots.owner'), { username: found.owner_username })}</span>}
            </span>
            {found.is_member ? (
              <span className="guild-admin-badge">{t('guildBots.alreadyMember')}</span>
            ) : (
              <button type="button" className="guild-admin-button" disabled={busy} onClick={() => void add(found)}>
                {t('guildBots.add')}
              </button>
            )}
          </div>
        )}
      </fieldset>

      <h3>{t('guildBots.onServerTitle')}</h3>
      {bots.length === 0 && <p className="guild-admin-hint">{t('guildBots.empty')}</p>}
      <ul className="guild-admin-list">
        {bots.map((b) => {
          const id = String(b.id);
          return (
            <li key={id} data-bot-id={id}>
              <div className="guild-admin-item">
                <button type="button" className="guild-admin-link guild-admin-name" aria-expanded={openBot === id} onClick={() => void togglePanel(b)}>
                  {nameOf(b)} @{String(b.username)}
                </button>
                <button type="button" className="guild-admin-link is-danger" disabled={!may || busy} onClick={() => void remove(b)}>
                  {t('guildBots.remove')}
                </button>
              </div>
              {openBot === id && (
                <fieldset className="guild-admin-field" disabled={!may} data-testid="bot-permissions">
                  <legend>{t('guildBots.permissionsTitle')}</legend>
                  {choices.map((c) => {
                    const key = botBitKey(c.bit);
                    return (
                      <label key={c.bit} className="guild-admin-check">
                        <input type="checkbox" data-bit={c.bit} checked={botBitChecked(edited[id], c.bit)} onChange={() => setEdited((m) => ({ ...m, [id]: toggleBotBit(m[id], c.bit) }))} />
                        {key ? tk(key) : c.label}
                      </label>
                    );
                  })}
                  <button type="button" className="guild-admin-button" disabled={!may || savingBot !== null} onClick={() => void savePermissions(id)}>
                    {savingBot === id ? t('guildBots.saving') : t('guildBots.savePermissions')}
                  </button>
                </fieldset>
              )}
            </li>
          );
        })}
      </ul>

      <h3>{t('guildBots.commandsTitle')}</h3>
      <p className="guild-admin-hint">{t('guildBots.commandsHint')}</p>
      {commands.length === 0 && <p className="guild-admin-hint">{t('guildBots.commandsEmpty')}</p>}
      <ul className="guild-admin-list">
        {commands.map((c) => {
          const key = `${String(c.bot_id)}:${String(c.name)}`;
          return (
            <li key={key} className="guild-admin-item" data-command={key}>
              <StatusAvatar name={String(c.bot_display_name || c.bot_name || '')} avatarUrl={typeof c.bot_avatar_url === 'string' ? c.bot_avatar_url : null} showStatus={false} sizeClass="w-6 h-6" />
              <span className="guild-admin-name">
                <strong>/{String(c.name)}</strong>
                {c.guild_specific === true && <span className="guild-admin-badge">{t('guildBots.guildOnly')}</span>} {typeof c.description === 'string' && c.description ? c.description : t('guildBots.noDescription')}
                <span className="guild-admin-hint">
                  {' '}
                  {t('guildBots.botLabel')}: {String(c.bot_display_name || c.bot_name || '')}
                </span>
                {Array.isArray(c.options) &&
                  c.options.filter(isRecord).map((o) => (
                    <span key={String(o.name)} className="guild-admin-hint" style={{ display: 'block' }}>
                      {commandOptionText(o, optionCopy)}
                    </span>
                  ))}
              </span>
              <label className="guild-admin-check">
                <input type="checkbox" checked={!c.disabled} disabled={!may || toggling !== null} onChange={() => void toggleCommand(c)} />
                {t('guildBots.commandEnabled')}
              </label>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
