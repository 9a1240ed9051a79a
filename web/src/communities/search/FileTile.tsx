// A file among the results: a photo opens the viewer; another file opens the message it belongs
// to when a handler takes it, else its address in a new tab.
import { Icon } from '../../shell/kit';
import { fileAddressOf, fileLink, isPhotoFile, isVoiceFile, type FileLink, type SearchFile } from './searchModel';

export function FileTile({ file, disabled, hasHandler, onPhoto, onFile }: { file: SearchFile; disabled: boolean; hasHandler: boolean; onPhoto(f: SearchFile): void; onFile(link: FileLink): void }) {
  const name = file.file_name ?? '';
  if (isPhotoFile(file)) {
    return (
      <button type="button" className="global-search__file" disabled={disabled} onClick={() => onPhoto(file)} data-file-id={file.id}>
        <img src={fileAddressOf(file)} alt={name} />
        <span className="global-search__file-name">{name}</span>
      </button>
    );
  }
  const kind = isVoiceFile(file) ? 'microphone' : 'audio';
  const icon = <Icon name={kind} size={20} />;
  // A direct chat's file opens in its chat.
  const link = fileLink(file, false);
  if (hasHandler && link) {
    return (
      <button type="button" className="global-search__file" disabled={disabled} onClick={() => onFile(link)} data-file-id={file.id} data-tile={kind}>
        {icon}
        <span className="global-search__file-name">{name}</span>
      </button>
    );
  }
  return (
    <a className="global-search__file" href={fileAddressOf(file)} target="_blank" rel="noopener noreferrer" data-file-id={file.id} data-tile={kind}>
      {icon}
      <span className="global-search__file-name">{name}</span>
    </a>
  );
}
