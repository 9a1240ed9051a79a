// The button that opens the system's file chooser. The browser's own file input draws its
// texts in the browser's language, not the interface's, so it is never shown: the button
// carries the client's own text and a hidden input does the choosing.
import { useRef, type ButtonHTMLAttributes } from 'react';
import { useTranslation } from '../i18n';
import { glassButtonClass, useDisableTransparency } from './glass';

export interface FilePickerButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'type' | 'onClick'> {
  /** The file types offered, as the input's `accept` list. */
  accept?: string;
  multiple?: boolean;
  /** The files chosen; never called with an empty list. */
  onFiles: (files: File[]) => void;
  /** The hidden input's test id, for tests that hand it files. */
  inputTestId?: string;
}

/** A kit button (secondary, unless `className` says otherwise); without children it reads "choose file". */
export function FilePickerButton({ accept, multiple = false, onFiles, inputTestId, className, disabled, children, ...button }: FilePickerButtonProps) {
  const input = useRef<HTMLInputElement>(null);
  const opaque = useDisableTransparency();
  const { t } = useTranslation();
  return (
    <>
      <button {...button} type="button" className={className ?? glassButtonClass(opaque)} disabled={disabled} onClick={() => input.current?.click()}>
        {children ?? t.common.chooseFile}
      </button>
      <input
        ref={input}
        type="file"
        hidden
        accept={accept}
        multiple={multiple}
        disabled={disabled}
        data-testid={inputTestId}
        onChange={(e) => {
          const files = Array.from(e.target.files ?? []);
          // Emptied, so that choosing the same file again is a change as well.
          e.target.value = '';
          if (files.length > 0) onFiles(files);
        }}
      />
    </>
  );
}
