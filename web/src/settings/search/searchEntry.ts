/** One place the settings search can lead to, with the words it is found by. */
export interface SettingsSearchEntry {
  id: string;
  sectionId: string;
  title: string;
  description?: string;
  keywords: readonly string[];
  breadcrumb: string;
  cardId?: string;
  mediaTab?: string;
}
