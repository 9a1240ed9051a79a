// The settings dialog's frame: the section list (a sidebar on a wide screen, a page of groups on a
// narrow one) and the page that holds one section under its scroll-linked header.
import { useLayoutEffect, useRef, type ReactNode } from 'react';
import type { AppSettings } from '../../shell/core/settings';
import { useDictionaryText } from '../../shell/api/deps';
import { Icon } from '../../shell/kit/Icon';
import { settingsSections } from '../tabs';
import { getSettingsSections, type SettingsSectionGroup } from './catalogue';

/** The catalogue with the registered sections appended to their groups while they are visible. */
export function dialogSections(language: string, settings: AppSettings): SettingsSectionGroup[] {
  const groups = getSettingsSections(language);
  for (const section of settingsSections()) {
    if (!section.appendTo || (section.visible && !section.visible(settings))) continue;
    const group = groups.find((g) => g.id === section.appendTo);
    if (!group || group.items.some((i) => i.id === section.id)) continue;
    group.items.push({ id: section.id, icon: section.icon ?? 'settings', label: section.label?.(language) ?? section.id, description: section.description?.(language) ?? '' });
  }
  return groups;
}

export function SettingsNavigation({
  groups,
  activeSection,
  onSectionChange,
  isMobile,
}: {
  groups: SettingsSectionGroup[];
  activeSection: string;
  onSectionChange: (id: string) => void;
  isMobile: boolean;
}) {
  const t = useDictionaryText();
  return (
    <nav aria-label={t('settings.navigationLabel')} className={isMobile ? 'settings-nav settings-nav--mobile' : 'settings-nav'}>
      {groups.map((group) =>
        isMobile ? (
          <section key={group.id} aria-labelledby={`settings-group-${group.id}`} className="settings-nav__group">
            <h2 id={`settings-group-${group.id}`} className="settings-nav__caption">
              {group.label}
            </h2>
            <div className="settings-nav__block">
              {group.items.map((item) => (
                <button key={item.id} type="button" className="settings-nav__item" data-section={item.id} onClick={() => onSectionChange(item.id)}>
                  <span className="settings-nav__badge">
                    <Icon name={item.icon as never} size={24} variant="accent" />
                  </span>
                  <span className="settings-nav__text">
                    <span className="settings-nav__label">{item.label}</span>
                    <span className="settings-nav__description">{item.description}</span>
                  </span>
                </button>
              ))}
            </div>
          </section>
        ) : (
          <div key={group.id} className="settings-nav__group">
            <div className="settings-nav__caption">{group.label}</div>
            {group.items.map((item) => {
              const active = item.id === activeSection;
              return (
                <button
                  key={item.id}
                  type="button"
                  className={`settings-nav__item${active ? ' is-active' : ''}`}
                  aria-current={active ? 'page' : undefined}
                  data-section={item.id}
                  onClick={() => onSectionChange(item.id)}
                >
                  <Icon name={item.icon as never} size={16} variant={active ? 'accent' : 'muted'} />
                  <span className="settings-nav__text">
                    <span className="settings-nav__label">{item.label}</span>
                    <span className="settings-nav__description">{item.description}</span>
                  </span>
                </button>
              );
            })}
          </div>
        ),
      )}
    </nav>
  );
}

export function SettingsPage({
  title,
  subtitle,
  isMobile,
  sidebar,
  headerActions,
  children,
  skipScrollToTop,
  onContentScroll,
  hideHeader,
}: {
  title: string;
  subtitle?: string;
  isMobile: boolean;
  sidebar?: ReactNode;
  headerActions?: ReactNode;
  children?: ReactNode;
  skipScrollToTop?: boolean;
  onContentScroll?: (event: React.UIEvent<HTMLDivElement>) => void;
  hideHeader?: boolean;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (!skipScrollToTop && scroller.current) scroller.current.scrollTop = 0;
    // Only a new title sends the page to the top.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [title]);
  return (
    <div className={`settings-page${isMobile ? ' settings-page--mobile' : ''}`}>
      {sidebar && <aside className="settings-sidebar">{sidebar}</aside>}
      <div ref={scroller} className={`settings-content${isMobile ? ' settings-mobile-content-viewport' : ''}`} data-settings-content="" onScroll={onContentScroll}>
        {!hideHeader && (
          <div className="settings-scroll-header">
            <div className="settings-scroll-header__text">
              <h2 className="settings-page-title">{title}</h2>
              {subtitle && <p className="settings-page-subtitle">{subtitle}</p>}
            </div>
            {headerActions && <div className="settings-scroll-header__actions">{headerActions}</div>}
          </div>
        )}
        <div className="settings-content__body">{children}</div>
      </div>
    </div>
  );
}
