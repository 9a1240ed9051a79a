// The link names of guilds and publics (the address after "@"): what a typed one becomes, and the
// one made from a name, the same for both.
export const SLUG_MAX = 50;

/** A link name as typed: lower case, anything outside a-z, 0-9 and "_" as "_", at most 50. */
export const forceSlug = (typed: string) => typed.toLowerCase().replace(/[^a-z0-9_]/g, '_').slice(0, SLUG_MAX);

/** The link name made from a name or title: as typed, runs of "_" joined, trimmed of "_", at most 50; empty when nothing of it fits. */
export const slugFromName = (name: string) =>
  name
    .toLowerCase()
    .replace(/[^a-z0-9_]/g, '_')
    .replace(/_+/g, '_')
    .replace(/^_+|_+$/g, '')
    .slice(0, SLUG_MAX);
