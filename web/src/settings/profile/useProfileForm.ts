// The profile form of the settings dialog: read when the dialog opens, edited field by field,
// written when it closes (or at once for a new avatar or banner), with its error line.
import { useCallback, useMemo, useRef, useState } from 'react';
import { api } from '../../shell/api/api';
import { useTranslation, type Dictionary } from '../../shell/i18n';
import { INITIAL_PROFILE_FORM, formFromProfile, profileIdentity, profileSaveBody, type ProfileForm } from './profileForm';

type ProfileUpdated = (username: string, displayName: string, avatarUrl: string | null) => void;

const errorMessage = (e: unknown): string => (e instanceof Error ? e.message : typeof e === 'string' ? e : '');

export function useProfileForm(onProfileUpdated: ProfileUpdated) {
  const texts = useTranslation().t as Dictionary;
  const onUpdatedRef = useRef(onProfileUpdated);
  onUpdatedRef.current = onProfileUpdated;
  const [form, setFormState] = useState<ProfileForm>({ ...INITIAL_PROFILE_FORM });
  const formRef = useRef(form);
  const setForm = useCallback((update: (f: ProfileForm) => ProfileForm) => {
    formRef.current = update(formRef.current);
    setFormState(formRef.current);
  }, []);

  const loadProfileForm = useCallback(async () => {
    try {
      const answer = await api.getProfile();
      setForm((f) => formFromProfile(answer, f));
    } catch (e) {
      console.error('Failed to load user profile:', e);
      setForm((f) => ({ ...f, profileError: texts.errors.failedToLoad }));
    }
  }, [setForm, texts]);

  const saveProfileForm = useCallback(async (): Promise<boolean> => {
    const current = formRef.current;
    if (!current.dirty) return true;
    setForm((f) => ({ ...f, profileError: '', savingProfile: true }));
    const prepared = profileSaveBody(current);
    if ('tooShort' in prepared) {
      setForm((f) => ({ ...f, profileError: texts.errors.minLength.replace('{min}', '3'), savingProfile: false }));
      return false;
    }
    try {
      const answer = await api.updateProfile(prepared.body);
      const who = profileIdentity(answer);
      setForm((f) => ({ ...f, profileError: '', dirty: false, originalUsername: who.username }));
      onUpdatedRef.current(who.username, who.displayName, who.avatarUrl);
      return true;
    } catch (e) {
      setForm((f) => ({ ...f, profileError: errorMessage(e) || texts.errors.failedToSave }));
      return false;
    } finally {
      setForm((f) => ({ ...f, savingProfile: false }));
    }
  }, [setForm, texts]);

  const edit = useCallback((field: keyof ProfileForm) => (value: string) => setForm((f) => ({ ...f, [field]: value, dirty: true })), [setForm]);
  const editors = useMemo(
    () => ({
      username: edit('username'),
      displayName: edit('displayName'),
      aboutMe: edit('aboutMe'),
      privacyDm: edit('privacyDm'),
      privacyProfile: edit('privacyProfile'),
      privacyCall: edit('privacyCall'),
      privacySearch: edit('privacySearch'),
      lastSeenPrivacy: edit('lastSeenPrivacy'),
    }),
    [edit],
  );

  const saveImage = useCallback(
    (field: 'avatarUrl' | 'bannerUrl', value: string, failureLog: string) => {
      const key = field === 'avatarUrl' ? 'avatar_url' : 'banner_url';
      setForm((f) => ({ ...f, [field]: value, profileError: '' }));
      api.updateProfile({ [key]: value || null }).then(
        (answer) => {
          const who = profileIdentity(answer);
          onUpdatedRef.current(who.username, who.displayName, field === 'avatarUrl' ? value || null : who.avatarUrl);
        },
        (e: unknown) => {
          console.error(failureLog, e);
          // The next save on close sends the image again; without the mark it would send nothing.
          setForm((f) => ({ ...f, dirty: true, profileError: errorMessage(e) || texts.errors.failedToSave }));
        },
      );
    },
    [setForm, texts],
  );

  return { form, setForm, loadProfileForm, saveProfileForm, editors, saveImage };
}
