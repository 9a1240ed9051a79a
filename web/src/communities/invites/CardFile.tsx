// The first file of a message a channel card shows: its name, and a spoiler file only once the
// reader asks for it.
import { useState } from 'react';
import { translate } from '../../shell/i18n';

type Json = Record<string, unknown>;

export function CardFile({ file }: { file: Json }) {
  const [shown, setShown] = useState(false);
  const name = String(file.file_name ?? '');
  if (file.is_spoiler === true && !shown) {
    return (
      <button type="button" className="invites-secondary invites-card__spoiler" onClick={() => setShown(true)}>
        {translate().app.cardShowSpoiler}
      </button>
    );
  }
  return <span className="invites-hint invites-card__file">{name}</span>;
}
