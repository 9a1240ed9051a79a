// The problem report's fixed catalogue and the body it sends.
import type { BugReport } from '../../shell/api/methods/bugs';

export const PROBLEM_CATEGORIES = ['connection', 'crash', 'voice', 'files', 'ui', 'performance', 'auth', 'other'] as const;
export const PROBLEM_SEVERITIES = ['low', 'normal', 'high', 'critical'] as const;
export const MY_REPORTS_SHOWN = 8;

export interface CatalogueOption {
  value: string;
  label: string;
}

/** The catalogue's options when it answered a non-empty list, else the built-in ones; known values keep the dictionary's label. */
export function catalogueOptions(answer: unknown, builtIn: readonly string[], labels: Record<string, string>): CatalogueOption[] {
  const list = Array.isArray(answer) ? answer.filter((o): o is CatalogueOption => !!o && typeof o.value === 'string') : [];
  if (list.length === 0) return builtIn.map((value) => ({ value, label: labels[value] ?? value }));
  return list.map((o) => ({ value: o.value, label: labels[o.value] ?? (typeof o.label === 'string' && o.label ? o.label : o.value) }));
}

export interface ReportFields {
  category: string;
  severity: string;
  description: string;
  contact: string;
  attachDiagnostics: boolean;
  fileIds: Array<number | string>;
}

/** The POST /api/bugs body, or null when the description is under 10 characters after trimming. */
export function bugReportBody(fields: ReportFields, appVersion: string | null, platform: string, diagnostics: unknown): BugReport | null {
  const description = fields.description.trim();
  if (description.length < 10) return null;
  const body: BugReport = {
    category: fields.category,
    severity: fields.severity,
    description: description.slice(0, 4000),
    contact: fields.contact.trim() || null,
    app_version: appVersion as string,
    platform,
  };
  if (fields.attachDiagnostics) body.diagnostics = diagnostics;
  if (fields.fileIds.length > 0) body.file_ids = fields.fileIds;
  return body;
}
