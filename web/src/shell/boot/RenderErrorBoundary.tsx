import { Component, type ErrorInfo, type ReactNode } from 'react';

import { bootTextsFor, readBootLanguage } from '../i18n';

interface State {
  failed: boolean;
}

/** Catches a page that fails to render and offers a reload. */
export class RenderErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[Tuvimo] Render failed:', error, info.componentStack);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    const t = bootTextsFor(readBootLanguage());
    return (
      <div className="tuvimo-render-error" role="alert">
        <div className="tuvimo-render-error__card">
          <h1>{t['app.renderFailed']}</h1>
          <p>{t['app.renderFailedHint']}</p>
          <button type="button" onClick={() => window.location.reload()}>
            {t['app.reload']}
          </button>
        </div>
      </div>
    );
  }
}
