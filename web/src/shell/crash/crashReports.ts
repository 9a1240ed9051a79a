// Crash reports of the desktop shell: taken from the shell once per page and filed on the server
// as bug reports of category "crash", unless the user switched crash reports off.

import type { BugReport } from '../api/methods/bugs';
import { invokeCommand } from '../bridge/invoke';
import { getAppVersionLabel, getPlatformName, isAndroidShell, isInsideShell } from '../bridge/platform';
import { loadDesktopPrefs } from '../core/desktopPrefs';
import { getTranslations } from '../i18n';

/** One report as the shell's take_crash_reports answers it. */
export interface CrashReport {
  kind: string;
  message: string;
  location: string | null;
  thread: string | null;
  backtrace: string | null;
  app_version: string;
  os: string;
  arch: string;
  /** Seconds since 1970. */
  at: number;
}

/** The bug report filed for one crash; it carries no contact and no attachments. */
export interface CrashBugReport {
  category: 'crash';
  severity: 'high';
  description: string;
  app_version: string | null;
  platform: string;
  diagnostics: {
    crash: {
      kind: string;
      message: string;
      location: string | null;
      thread: string | null;
      at: string;
      os: string;
      arch: string;
    };
    backtrace: string[];
  };
}

export const CRASH_UPLOAD_DELAY_MS = 15_000;
export { DESKTOP_PREFS_KEY } from '../core/desktopPrefs';
export const MAX_DESCRIPTION_LENGTH = 3900;
export const MIN_DESCRIPTION_LENGTH = 10;
export const MAX_PLATFORM_LENGTH = 120;
export const MAX_STACK_LINES = 200;
const WARNING = '[CrashReport] Не удалось отправить отчёт:';

/** Inside the desktop shell: the shell's script interface is there and it is not the Android one. */
function inDesktopShell(): boolean {
  return isInsideShell() && !isAndroidShell();
}

/** The desktop preference `crashReports`; true unless the stored record says false. */
export function crashReportsEnabled(): boolean {
  return loadDesktopPrefs().crashReports;
}

function present(value: string | null | undefined): value is string {
  return typeof value === 'string' && value !== '';
}

export function crashDescription(report: CrashReport, title: string): string {
  const lines = [`${title}: ${report.message}`];
  if (present(report.location)) lines.push(`at ${report.location}`);
  if (present(report.thread)) lines.push(`thread: ${report.thread}`);
  lines.push(`${report.os}, ${report.arch}, v${report.app_version}`);
  let description = lines.join('\n').slice(0, MAX_DESCRIPTION_LENGTH);
  if (description.length < MIN_DESCRIPTION_LENGTH) description += ' (native crash)';
  return description;
}

export function stackLines(backtrace: string | null | undefined): string[] {
  return (backtrace ?? '')
    .split('\n')
    .map((line) => line.trimEnd())
    .filter((line) => line !== '')
    .slice(0, MAX_STACK_LINES);
}

/**
 * The bug report for one crash. `appVersion` is the version read at the start of the upload
 * ("" when that failed). Throws when the report's time cannot be represented as a date.
 */
export function buildCrashBugReport(report: CrashReport, title: string, appVersion: string): CrashBugReport {
  const at = new Date(report.at * 1000).toISOString();
  return {
    category: 'crash',
    severity: 'high',
    description: crashDescription(report, title),
    app_version: present(report.app_version) ? report.app_version : present(appVersion) ? appVersion : null,
    platform: `${getPlatformName()} ${report.os}`.slice(0, MAX_PLATFORM_LENGTH),
    diagnostics: {
      crash: {
        kind: report.kind,
        message: report.message,
        location: report.location ?? null,
        thread: report.thread ?? null,
        at,
        os: report.os,
        arch: report.arch,
      },
      backtrace: stackLines(report.backtrace),
    },
  };
}

/** The whole upload: takes the shell's reports and files each one. Never rejects. */
export async function sendCrashReports(): Promise<void> {
  if (!inDesktopShell()) return;
  let reports: unknown;
  try {
    reports = await invokeCommand<unknown>('take_crash_reports');
  } catch {
    return;
  }
  // Taken before the preference is read: switched off, the reports are discarded unsent.
  if (!Array.isArray(reports) || reports.length === 0 || !crashReportsEnabled()) return;
  try {
    const { api } = await import('../api/api');
    const title = String(getTranslations().desktop?.crashReportTitle ?? '');
    let appVersion = '';
    try {
      appVersion = await getAppVersionLabel();
    } catch {
      appVersion = '';
    }
    for (const report of reports as CrashReport[]) {
      try {
        const body = buildCrashBugReport(report, title, appVersion);
        // The server takes a missing contact and a null version; the shared record type is stricter.
        await api.submitBugReport(body as unknown as BugReport);
      } catch (error) {
        console.warn(WARNING, error);
      }
    }
  } catch (error) {
    console.warn(WARNING, error);
  }
}

let scheduled = false;

/**
 * Starts the upload once per page, 15 s after the call, in the desktop shell only. Later calls
 * (another sign-in in the same page) do nothing.
 */
export function scheduleCrashReportUpload(): void {
  if (scheduled || !inDesktopShell()) return;
  scheduled = true;
  setTimeout(() => void sendCrashReports(), CRASH_UPLOAD_DELAY_MS);
}

/** For tests: forget that the upload was scheduled. */
export function resetCrashReportUploadForTests(): void {
  scheduled = false;
}
