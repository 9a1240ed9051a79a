// Bug reports.

import { apiRequest } from '../requestCore';

export interface BugReport {
  category: string;
  severity: string;
  description: string;
  contact: string | null;
  app_version: string;
  platform: string;
  diagnostics?: unknown;
  file_ids?: Array<number | string>;
}

export interface CatalogEntry {
  value: string;
  label: string;
}

export const bugMethods = {
  submitBugReport: (report: BugReport) => apiRequest('/api/bugs', { method: 'POST', body: JSON.stringify(report) }),

  getMyBugReports: () =>
    apiRequest<{ items: Array<Record<string, unknown> & { status: 'open' | 'in_progress' | 'resolved' | 'dismissed' }> }>(
      '/api/bugs/mine',
    ),

  getBugCatalog: () => apiRequest<{ categories: CatalogEntry[]; severities: CatalogEntry[] }>('/api/bugs/catalog'),
};
