export {
  HOST_GUILD_SNAPSHOTS_KEY,
  activateGuildHost,
  fetchMessageById,
  getKnownOtherHostGuilds,
  getOtherHostGuilds,
  openSavedHostGuild,
  readSavedSharedChannel,
  readSavedSharedFile,
  type HostGuildItem,
  type SavedHost,
  type SavedGuild,
} from './otherHosts';
export { HostBadge } from './HostBadge';
export { Tooltip } from './Tooltip';
