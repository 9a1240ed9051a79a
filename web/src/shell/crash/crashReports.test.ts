import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import {
  CRASH_UPLOAD_DELAY_MS,
  DESKTOP_PREFS_KEY,
  buildCrashBugReport,
  crashDescription,
  resetCrashReportUploadForTests,
  scheduleCrashReportUpload,
  sendCrashReports,
  stackLines,
  type CrashReport,
} from './crashReports';

const { submitted, apiState, apiModule } = vi.hoisted(() => {
  const submitted: unknown[] = [];
  const apiState = { loaded: false, fail: new Set<number>() };
  const apiModule = () => {
    apiState.loaded = true;
    return {
      api: {
        submitBugReport: vi.fn(async (body: unknown) => {
          const index = submitted.length;
          submitted.push(body);
          if (apiState.fail.has(index)) throw new Error('HTTP 500 Internal Server Error');
          return {};
        }),
      },
    };
  };
  return { submitted, apiState, apiModule };
});

vi.mock('../api/api', apiModule);

const TITLE_RU = 'Сбой приложения для ПК';

function report(overrides: Partial<CrashReport> = {}): CrashReport {
  return {
    kind: 'exception',
    message: 'unhandled signal SIGSEGV (fault address 0x0)',
    location: 'address 0x55d0c0ffee',
    thread: 'main',
    backtrace: '0: /usr/bin/tuvimo(+0x1e024) [0x55d0c0ffee]\n1: /lib/libc.so.6(+0x27) [0x7f00]\n',
    app_version: '1.2.5',
    os: 'Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))',
    arch: 'x86_64',
    at: 1_700_000_000,
    ...overrides,
  };
}

let shell: FakeShell | null = null;
let takeCalls = 0;

function shellWith(reports: unknown, version: string | null = '1.2.5') {
  shell = installFakeShell();
  shell.handle('take_crash_reports', () => {
    takeCalls += 1;
    if (reports instanceof Error) throw reports;
    return reports;
  });
  if (version !== null) shell.handle('plugin:app|version', () => version);
}

beforeEach(() => {
  submitted.length = 0;
  apiState.fail.clear();
  takeCalls = 0;
  localStorage.clear();
  resetCrashReportUploadForTests();
});

afterEach(() => {
  shell?.remove();
  shell = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the bug report of one crash', () => {
  it('maps every field', () => {
    shell = installFakeShell();
    expect(buildCrashBugReport(report(), TITLE_RU, '1.2.6')).toEqual({
      category: 'crash',
      severity: 'high',
      description:
        `${TITLE_RU}: unhandled signal SIGSEGV (fault address 0x0)\nat address 0x55d0c0ffee\nthread: main\n` +
        'Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm)), x86_64, v1.2.5',
      app_version: '1.2.5',
      platform: 'Desktop Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))',
      diagnostics: {
        crash: {
          kind: 'exception',
          message: 'unhandled signal SIGSEGV (fault address 0x0)',
          location: 'address 0x55d0c0ffee',
          thread: 'main',
          at: '2023-11-14T22:13:20.000Z',
          os: 'Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))',
          arch: 'x86_64',
        },
        backtrace: ['0: /usr/bin/tuvimo(+0x1e024) [0x55d0c0ffee]', '1: /lib/libc.so.6(+0x27) [0x7f00]'],
      },
    });
  });

  it.each([
    ['the report version', '1.2.5', '1.2.6', '1.2.5'],
    ['the version read at the start', '', '1.2.6', '1.2.6'],
    ['the shell that cannot tell', '', '—', '—'],
    ['null when both are empty', '', '', null],
  ])('app_version: %s', (_name, reportVersion, startVersion, expected) => {
    expect(buildCrashBugReport(report({ app_version: reportVersion }), TITLE_RU, startVersion).app_version).toBe(expected);
  });

  it('leaves out empty location and thread lines and appends the suffix only to very short texts', () => {
    const bare = report({ message: 'x', location: null, thread: '', os: '', arch: '', app_version: '' });
    expect(crashDescription(bare, TITLE_RU)).toBe(`${TITLE_RU}: x\n, , v`);
    expect(crashDescription(bare, '')).toBe(': x\n, , v (native crash)');
    expect(crashDescription(report({ message: 'y'.repeat(5000) }), TITLE_RU)).toHaveLength(3900);
  });

  it('keeps the first 200 non-empty stack lines without trailing white space', () => {
    const lines = Array.from({ length: 250 }, (_, i) => (i % 2 ? `${i}: frame  \t` : '   '));
    const backtrace = ['0: top  ', ...lines].join('\n');
    const result = stackLines(backtrace);
    expect(result).toHaveLength(126);
    expect(result[0]).toBe('0: top');
    expect(result.every((line) => line === line.trimEnd() && line !== '')).toBe(true);
    const long = Array.from({ length: 250 }, (_, i) => `${i}: f`).join('\n');
    expect(stackLines(long)).toHaveLength(200);
    expect(stackLines(long)[199]).toBe('199: f');
    expect(stackLines(null)).toEqual([]);
  });

  it('cuts the platform to 120 characters and fails for a time no date can hold', () => {
    shell = installFakeShell();
    expect(buildCrashBugReport(report({ os: 'L'.repeat(200) }), TITLE_RU, '').platform).toHaveLength(120);
    expect(() => buildCrashBugReport(report({ at: 9e15 }), TITLE_RU, '')).toThrow(RangeError);
  });
});

describe('sendCrashReports', () => {
  it('does nothing outside the desktop shell', async () => {
    await sendCrashReports();
    shellWith([report()]);
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Linux; Android 14) Chrome/120');
    await sendCrashReports();
    expect(takeCalls).toBe(0);
    expect(submitted).toEqual([]);
  });

  it('with no reports sends nothing and does not load the api', async () => {
    // The api module is loaded anew on its next import, whichever cases loaded it before.
    vi.doMock('../api/api', apiModule);
    apiState.loaded = false;
    shellWith([]);
    await sendCrashReports();
    expect(takeCalls).toBe(1);
    expect(apiState.loaded).toBe(false);
    shell?.remove();
    shellWith(new Error('boom'));
    await expect(sendCrashReports()).resolves.toBeUndefined();
    expect(apiState.loaded).toBe(false);
  });

  it('with crash reports switched off takes the reports and sends nothing', async () => {
    localStorage.setItem(DESKTOP_PREFS_KEY, JSON.stringify({ crashReports: false }));
    shellWith([report()]);
    await sendCrashReports();
    expect(takeCalls).toBe(1);
    expect(submitted).toEqual([]);
  });

  it.each([
    ['no record', null],
    ['a broken record', '{'],
    ['a non-boolean value', JSON.stringify({ crashReports: 'no' })],
  ])('treats %s as switched on', async (_name, stored) => {
    if (stored !== null) localStorage.setItem(DESKTOP_PREFS_KEY, stored);
    shellWith([report()]);
    await sendCrashReports();
    expect(submitted).toHaveLength(1);
  });

  it('sends each report in order and goes on after a failed one', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    apiState.fail.add(0);
    shellWith([report({ at: 1, message: 'first' }), report({ at: 9e15, message: 'no date' }), report({ at: 3, message: 'third', app_version: '' })], null);
    await sendCrashReports();
    expect(submitted).toHaveLength(2);
    expect((submitted[0] as { diagnostics: { crash: { message: string } } }).diagnostics.crash.message).toBe('first');
    const third = submitted[1] as { app_version: string | null; description: string };
    expect(third.description.startsWith(`${TITLE_RU}: third`)).toBe(true);
    expect(third.app_version).toBe('—'); // the shell could not tell its version
    expect(warn).toHaveBeenCalledTimes(2);
    expect(warn.mock.calls[0][0]).toBe('[CrashReport] Не удалось отправить отчёт:');
  });
});

describe('scheduleCrashReportUpload', () => {
  // A page has loaded the shell's command interface by the time an upload is due; loading it takes
  // real time, which the fake clock cannot hasten, and an upload started too early would pass the
  // checks below unseen while it loaded.
  beforeAll(() => import('../native/core'));

  it('runs once per page, 15 s after the first call', async () => {
    vi.useFakeTimers();
    shellWith([report()]);
    scheduleCrashReportUpload();
    scheduleCrashReportUpload();
    await vi.advanceTimersByTimeAsync(CRASH_UPLOAD_DELAY_MS - 1);
    expect(takeCalls).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    // The upload then loads the api and the version reader, which no fake clock hastens either.
    await vi.waitFor(() => expect(submitted).toHaveLength(1), { timeout: 10_000 });
    expect(takeCalls).toBe(1);
    scheduleCrashReportUpload();
    await vi.advanceTimersByTimeAsync(CRASH_UPLOAD_DELAY_MS * 2);
    expect(takeCalls).toBe(1);
  });

  it('is not scheduled outside the shell', async () => {
    vi.useFakeTimers();
    scheduleCrashReportUpload();
    shellWith([report()]);
    await vi.advanceTimersByTimeAsync(CRASH_UPLOAD_DELAY_MS * 2);
    expect(takeCalls).toBe(0);
  });
});
