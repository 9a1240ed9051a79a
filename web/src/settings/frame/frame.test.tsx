import { describe, expect, it, vi } from 'vitest';
import { bugReportBody, catalogueOptions, PROBLEM_CATEGORIES } from '../about/problemReport';
import { codeDigits, formatSessionTime, maskEmail, sessionLabel, sessionLocation } from '../account/useAccountSecurity';
import { blockedInitial, blockedName } from '../privacy/PrivacySection';
import { cleanUsername, formFromProfile, profileAddress, profileSaveBody, INITIAL_PROFILE_FORM } from '../profile/profileForm';
import { getSettingsSections } from './catalogue';
import { propsEqualIgnoringCallbacks } from './controls';
import { applyScrollProgress } from './useScrollProgressVar';

describe('profile form', () => {
  it('reads missing fields as the defaults and omits privacy values the profile never had', () => {
    for (const answer of [null, 'text', [], {}, { user: 5, profile: 'x' }]) {
      const form = formFromProfile(answer);
      expect(form).toMatchObject({ username: '', displayName: '', privacyCall: 'everyone', privacySearch: 'everyone', lastSeenPrivacy: 'everyone', privacyDm: '', dirty: false });
      const prepared = profileSaveBody({ ...form, dirty: true });
      expect('body' in prepared && prepared.body).toEqual({
        display_name: null,
        avatar_url: null,
        banner_url: null,
        about_me: null,
        privacy_call: 'everyone',
        privacy_search: 'everyone',
        last_seen_privacy: 'everyone',
      });
    }
    const full = formFromProfile({ user: { username: 'ann', email: 'a@x.y', hostname: 'h.test' }, profile: { display_name: null, privacy_dm: 'friends', privacy_profile: 'servers_only' } });
    expect([full.displayName, full.profileHost, full.privacyDm, full.privacyProfile]).toEqual(['ann', 'h.test', 'friends', 'servers_only']);
  });

  it.each([
    ['Ann', 'ann', {}],
    ['ann_2', 'ann', { username: 'ann_2' }],
    ['ab', 'ann', 'tooShort'],
    ['ab', 'ab', {}],
    ['abc', 'ann', { username: 'abc' }],
  ])('username %s (was %s)', (typed, original, expected) => {
    const prepared = profileSaveBody({ ...INITIAL_PROFILE_FORM, username: typed, originalUsername: original, dirty: true });
    if (expected === 'tooShort') expect(prepared).toEqual({ tooShort: true });
    else expect('body' in prepared && prepared.body.username).toBe((expected as { username?: string }).username ?? undefined);
  });

  it('keeps only a-z, digits and _ of a typed username; the address and its fallbacks', () => {
    expect(cleanUsername('Ann.Ли-na 9_X')).toBe('annna9_x');
    expect(profileAddress('ann', 'h.test')).toBe('@ann#h.test');
    expect(profileAddress('ann', '')).toBe('@ann');
    expect(profileAddress('', 'h.test')).toBe('—');
  });
});

describe('account helpers', () => {
  it.each([
    ['', '—'],
    ['a@b', 'a@b'],
    ['ab@cd', 'ab@*******cd'],
    ['annette@example.test', 'ann*******st'],
  ])('masks %s', (email, shown) => expect(maskEmail(email)).toBe(shown));

  it('codes keep six digits; sessions are named, placed and timed with fallbacks', () => {
    expect(codeDigits('12 34-56 78')).toBe('123456');
    expect(sessionLabel({ client_label: '  ', user_agent: null })).toBe('—');
    expect(sessionLabel({ client_label: null, user_agent: 'x'.repeat(200) })).toHaveLength(96);
    expect(sessionLabel({ client_label: ' Laptop ', user_agent: 'ua' })).toBe('Laptop');
    expect(sessionLocation({ city: '', country: 'NL' }, '?')).toBe('NL');
    expect(sessionLocation({ city: null, country: null }, '?')).toBe('?');
    expect(formatSessionTime('not a date', '24')).toBe('—');
    expect(formatSessionTime(null, '24')).toBe('—');
    expect(formatSessionTime('2026-01-02T15:04:00Z', '12')).toMatch(/PM|AM|午|pm|am/i);
    expect([formatSessionTime('2026-01-02T15:04:00', '24', 'de'), formatSessionTime('2026-01-02T15:04:00', '24', 'ru')]).toEqual(['02.01.26, 15:04', '02.01.2026, 15:04']);
  });

  it('a blocked user without a name shows "U" and the fallback', () => {
    expect([blockedInitial({ user_id: 1 }), blockedName({ user_id: 1 }, 'User')]).toEqual(['U', 'User']);
    expect([blockedInitial({ user_id: 1, username: 'bob' }), blockedName({ user_id: 1, username: 'bob' }, 'User')]).toEqual(['B', 'bob']);
  });
});

describe('problem report body', () => {
  const fields = { category: 'ui', severity: 'high', description: '  123456789 ', contact: '  ', attachDiagnostics: false, fileIds: [] };
  it('refuses nine characters, sends ten without diagnostics, files or a contact', () => {
    expect(bugReportBody(fields, '1.0', 'Web', { x: 1 })).toBeNull();
    expect(bugReportBody({ ...fields, description: ' 1234567890 ' }, '1.0', 'Web', { x: 1 })).toEqual({
      category: 'ui',
      severity: 'high',
      description: '1234567890',
      contact: null,
      app_version: '1.0',
      platform: 'Web',
    });
    expect(bugReportBody({ ...fields, description: '1234567890', attachDiagnostics: true, fileIds: [3], contact: ' me ' }, null, 'Web', { x: 1 })).toMatchObject({ diagnostics: { x: 1 }, file_ids: [3], contact: 'me', app_version: null });
  });

  it('an empty catalogue keeps the eight categories; known values keep the dictionary label', () => {
    const labels = { connection: 'Connection', other: 'Other' };
    expect(catalogueOptions([], PROBLEM_CATEGORIES, labels)).toHaveLength(8);
    expect(catalogueOptions([{ value: 'other', label: 'X' }, { value: 'new', label: 'Brand new' }], PROBLEM_CATEGORIES, labels)).toEqual([
      { value: 'other', label: 'Other' },
      { value: 'new', label: 'Brand new' },
    ]);
  });
});

describe('frame', () => {
  it('skips a render only when every non-function property is identical', () => {
    const shared = { a: 1 };
    expect(propsEqualIgnoringCallbacks({ x: shared, f: () => 1 }, { x: shared, f: () => 2 })).toBe(true);
    expect(propsEqualIgnoringCallbacks({ x: shared }, { x: { a: 1 } })).toBe(false);
    expect(propsEqualIgnoringCallbacks({ f: () => 1 }, { f: 1 } as never)).toBe(false);
    expect(propsEqualIgnoringCallbacks<{ a: number; b?: number }>({ a: 1 }, { a: 1, b: undefined })).toBe(true);
  });

  it('writes the progress with four decimals and the collapsed mark from 1 on', () => {
    const el = document.createElement('div');
    applyScrollProgress(el, 0.5);
    expect([el.style.getPropertyValue('--settings-scroll-progress'), el.hasAttribute('data-settings-scroll-collapsed')]).toEqual(['0.5000', false]);
    applyScrollProgress(el, 1);
    expect(el.getAttribute('data-settings-scroll-collapsed')).toBe('true');
  });

  it('lists desktop and spell checking except in the Android app', async () => {
    expect(getSettingsSections('en').flatMap((g) => g.items.map((i) => i.id))).toEqual([
      'profile', 'privacy', 'account-security', 'bots', 'media', 'appearance', 'language-localization', 'storage', 'desktop', 'spellcheck', 'about', 'experimental',
    ]);
    vi.resetModules();
    vi.doMock('../../shell/bridge/platform', async (real) => ({ ...(await real<object>()), isAndroidShell: () => true }));
    const android = await import('./catalogue');
    expect(android.getSettingsSections('ru').flatMap((g) => g.items.map((i) => i.id))).not.toContain('desktop');
    vi.doUnmock('../../shell/bridge/platform');
  });
});
