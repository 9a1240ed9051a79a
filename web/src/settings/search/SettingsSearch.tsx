// The dialog's search field and its result list, computed from a deferred copy of the query.
import { useDeferredValue, useEffect, useMemo, useState } from 'react';
import { useTranslation } from '../../shell/i18n';
import { Icon } from '../../shell/kit/Icon';
import { getSettingsCopy } from '../frame/catalogue';
import { SEARCH_RESULT_LIMIT, buildSettingsSearchIndex, searchSettings, selectionOf, type SettingsSelection } from './search';

export function SettingsSearch({ resetKey, onSelect, inputRef }: { resetKey: number; onSelect: (selection: SettingsSelection) => void; inputRef?: React.Ref<HTMLInputElement> }) {
  const { t, language } = useTranslation();
  const copy = getSettingsCopy(language).common;
  const [query, setQuery] = useState('');
  const deferred = useDeferredValue(query);
  useEffect(() => setQuery(''), [resetKey]);
  const index = useMemo(() => buildSettingsSearchIndex(t, language), [t, language]);
  const results = useMemo(() => searchSettings(index, deferred).slice(0, SEARCH_RESULT_LIMIT), [index, deferred]);
  const open = query.trim() !== '';

  return (
    <div className="settings-search">
      <div className="settings-search-field">
        <Icon name="search" size={16} />
        <input
          ref={inputRef}
          type="search"
          value={query}
          placeholder={copy.searchPlaceholder}
          aria-label={copy.searchPlaceholder}
          onChange={(e) => setQuery(e.target.value)}
        />
        {query && (
          <button type="button" className="settings-search-clear" aria-label={copy.clearSearch} title={copy.clearSearch} onClick={() => setQuery('')}>
            ×
          </button>
        )}
      </div>
      {open && (
        <div className="settings-search-results" role="listbox" aria-label={copy.searchPlaceholder}>
          {results.length === 0 ? (
            <p className="settings-search-empty">
              {copy.noResults} {copy.noResultsHint}
            </p>
          ) : (
            results.map((entry) => (
              <button
                key={entry.id}
                type="button"
                role="option"
                aria-selected={false}
                className="settings-search-result"
                data-entry-id={entry.id}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => onSelect(selectionOf(entry))}
              >
                <span className="settings-search-result__title">{entry.title}</span>
                <span className="settings-search-result__breadcrumb">{entry.breadcrumb}</span>
                {entry.description && <span className="settings-search-result__description">{entry.description}</span>}
              </button>
            ))
          )}
        </div>
      )}
    </div>
  );
}
