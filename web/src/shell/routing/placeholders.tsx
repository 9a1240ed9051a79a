// Stand-ins shown until the layer that owns a page registers it.
import { updateSettings } from '../core/settings';
import { LANGUAGE_LABELS, notifyLanguageChange, useTranslation } from '../i18n';

function LanguageSwitch() {
  const { t, language } = useTranslation();
  const choose = (code: string) => {
    updateSettings({ language: code });
    notifyLanguageChange();
  };
  return (
    <div className="tuvimo-placeholder__languages" role="group" aria-label={t.settings?.language}>
      <span>{t.settings?.language}</span>
      {(['ru', 'en'] as const).map((code) => (
        <button key={code} type="button" aria-pressed={language === code} onClick={() => choose(code)}>
          {LANGUAGE_LABELS[code]}
        </button>
      ))}
    </div>
  );
}

function Placeholder({ name, children }: { name: string; children?: React.ReactNode }) {
  return (
    <div className="tuvimo-placeholder" data-placeholder={name}>
      <div className="tuvimo-placeholder__card">
        <div className="tuvimo-placeholder__brand">Tuvimo</div>
        {children}
      </div>
    </div>
  );
}

export function SignInPlaceholder() {
  const { t } = useTranslation();
  return (
    <Placeholder name="sign-in">
      <h1 className="tuvimo-placeholder__title">{t.settings?.languageInterfaceTitle}</h1>
      <LanguageSwitch />
    </Placeholder>
  );
}

export function SignedInPlaceholder() {
  const { t } = useTranslation();
  return <Placeholder name="signed-in">{t.nav?.settings}</Placeholder>;
}

export function GuestPreviewPlaceholder({ slug }: { slug: string }) {
  return <Placeholder name="guest-preview">@{slug}</Placeholder>;
}

export function InvitePlaceholder({ code }: { code: string }) {
  return <Placeholder name="invite">{code}</Placeholder>;
}

export function OfflinePlaceholder() {
  return <Placeholder name="offline" />;
}

export function ExtraWindowPlaceholder() {
  return <div className="tuvimo-placeholder" data-placeholder="extra-window" />;
}
