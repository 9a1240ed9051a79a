import { bootTextsFor, readBootLanguage } from '../i18n';

/** What a window shows when it could not start: shown before any dictionary may have loaded. */
export function BootstrapFailureScreen({ message }: { message: string }) {
  return (
    <div className="tuvimo-boot-failure" role="alert">
      <div className="tuvimo-boot-failure__card">
        <h1>{bootTextsFor(readBootLanguage())['app.startFailed']}</h1>
        <pre>{message}</pre>
      </div>
    </div>
  );
}
