// The server settings' search box: one entry per tab and one per field of the general tab, matched
// by the settings dialog's own matcher once the settings layer has registered it.
import type { DictionaryKey } from '../../shell/i18n/dictionaries';

export interface GuildSearchEntry {
  id: string;
  tab: string;
  /** The element scrolled to and marked; none for a tab. */
  elementId?: string;
  title: string;
  description?: string;
  keywords: readonly string[];
  breadcrumb: string;
}

type Matcher = (entries: readonly GuildSearchEntry[], query: string) => GuildSearchEntry[];
let matcher: Matcher | null = null;

/** The settings layer hands over its ranked matcher. */
export function registerGuildSettingsMatcher(fn: Matcher): void {
  matcher = fn;
}

const fold = (s: string) => s.toLocaleLowerCase().normalize('NFKD').replace(/\p{M}/gu, '').replace(/ё/g, 'е');

export function searchGuildSettings(entries: readonly GuildSearchEntry[], query: string): GuildSearchEntry[] {
  if (!query.trim()) return [];
  if (matcher) return matcher(entries, query);
  const words = fold(query).split(/[^\p{L}\p{N}]+/u).filter(Boolean);
  return entries.filter((e) => {
    const text = fold([e.title, e.description ?? '', e.breadcrumb, ...e.keywords].join(' '));
    return words.every((w) => text.includes(w));
  });
}

export const GUILD_TABS: { id: string; label: DictionaryKey; description: DictionaryKey; icon: string }[] = [
  { id: 'general', label: 'app.general', description: 'guilds.tabGeneralDesc', icon: 'settings' },
  { id: 'roles', label: 'guilds.manageRoles', description: 'guilds.tabRolesDesc', icon: 'role' },
  { id: 'members', label: 'app.members', description: 'guilds.tabMembersDesc', icon: 'user-add' },
  { id: 'bots', label: 'guildBots.tabLabel', description: 'guildBots.tabDescription', icon: 'bot' },
  { id: 'bans', label: 'app.bans', description: 'guilds.tabBansDesc', icon: 'user-blocked' },
  { id: 'audit', label: 'app.audit', description: 'guilds.tabAuditDesc', icon: 'clone' },
];

const PERMISSION_LABELS = [
  'ManageGuild', 'ManageRoles', 'ManageChannels', 'ManageMembers', 'ManageInvites', 'KickMembers', 'BanMembers', 'TimeoutMembers', 'ManageMessages', 'DeleteMessages', 'EditMessages',
  'ChangeNickname', 'ManageNicknames', 'ManageVoiceSettings', 'CreateInvites', 'ViewChannels', 'SendMessages', 'SendVoice', 'MentionEveryone', 'MentionHere', 'Administrator',
].map((n) => `app.rolePerm${n}` as DictionaryKey);

const FIELDS: { id: string; title: DictionaryKey; keywords: string; extra?: DictionaryKey[] }[] = [
  { id: 'guild-avatar', title: 'guilds.guildAvatar', keywords: 'аватар фотография картинка иконка avatar photo icon' },
  { id: 'guild-banner', title: 'profile.bannerUrl', keywords: 'баннер обложка шапка сервера banner cover header' },
  { id: 'guild-name', title: 'guilds.guildName', keywords: 'название имя сервера name title' },
  { id: 'guild-link', title: 'app.inviteLinkLabel', keywords: 'ссылка приглашение адрес slug invite link' },
  { id: 'guild-description', title: 'guilds.guildDescription', keywords: 'описание о сервере description about' },
  { id: 'guild-searchable', title: 'app.showInSearch', keywords: 'поиск видимость публичный search visibility public' },
  { id: 'guild-background', title: 'guilds.defaultChatBackground', keywords: 'фон обои размытие wallpaper background blur' },
  {
    id: 'guild-notifications',
    title: 'guilds.notificationSettings',
    keywords: 'звук упоминания уведомления notification mute sound',
    extra: ['guilds.notificationAll', 'guilds.notificationMentions', 'guilds.notificationNone'],
  },
  { id: 'guild-welcome', title: 'guilds.welcomeMessages', keywords: 'вступление вход приветствие участник канал welcome join member channel' },
];

export function guildSearchEntries(t: (key: DictionaryKey) => string): GuildSearchEntry[] {
  const root = t('guilds.serverSettings');
  const tabs = GUILD_TABS.map((tab) => {
    const title = t(tab.label);
    const description = t(tab.description);
    return {
      id: `tab-${tab.id}`,
      tab: tab.id,
      title,
      description,
      keywords: [title, description, tab.id, ...(tab.id === 'roles' ? PERMISSION_LABELS.map(t) : [])],
      breadcrumb: `${root} → ${title}`,
    };
  });
  const general = t('app.general');
  const fields = FIELDS.map((f) => {
    const title = t(f.title);
    return { id: f.id, tab: 'general', elementId: f.id, title, keywords: [...(f.extra ?? []).map(t), ...f.keywords.split(' ')], breadcrumb: `${root} → ${general} → ${title}` };
  });
  return [...tabs, ...fields];
}
