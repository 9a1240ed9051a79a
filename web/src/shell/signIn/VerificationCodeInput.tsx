// Six code cells over one hidden numeric input, so one-time-code autofill and pasting work.
import { useRef, useState } from 'react';
import { useTranslation } from '../i18n';

export const CODE_LENGTH = 6;

export function cleanCode(text: string): string {
  return text.replace(/\D/g, '').slice(0, CODE_LENGTH);
}

export function VerificationCodeInput({
  id,
  value,
  onChange,
  disabled = false,
  autoFocus = false,
}: {
  id: string;
  value: string;
  onChange: (code: string) => void;
  disabled?: boolean;
  autoFocus?: boolean;
}) {
  const inputRef = useRef<HTMLInputElement>(null);
  const { t } = useTranslation();
  const [focused, setFocused] = useState(false);
  const [caret, setCaret] = useState(value.length);
  const active = Math.min(caret, CODE_LENGTH - 1);
  const syncCaret = () => setCaret(inputRef.current?.selectionStart ?? value.length);

  return (
    <div className="code-input" role="group" aria-label={t.auth.codeInput} onClick={() => inputRef.current?.focus()}>
      <input
        ref={inputRef}
        id={id}
        name={id}
        className="code-input__field"
        aria-label={t.auth.verificationCode}
        type="text"
        inputMode="numeric"
        autoComplete="one-time-code"
        pattern="[0-9]*"
        value={value}
        disabled={disabled}
        autoFocus={autoFocus}
        onChange={(event) => {
          const code = cleanCode(event.target.value);
          onChange(code);
          setCaret(Math.min(event.target.selectionStart ?? code.length, code.length));
        }}
        onKeyUp={syncCaret}
        onSelect={syncCaret}
        onFocus={() => {
          setFocused(true);
          syncCaret();
        }}
        onBlur={() => setFocused(false)}
      />
      <div className="code-input__cells" aria-hidden="true">
        {Array.from({ length: CODE_LENGTH }, (_, i) => (
          <span key={i} className={`code-input__cell${focused && i === active ? ' code-input__cell--active' : ''}${value[i] ? ' code-input__cell--filled' : ''}`}>
            {value[i] ?? '·'}
          </span>
        ))}
      </div>
    </div>
  );
}
