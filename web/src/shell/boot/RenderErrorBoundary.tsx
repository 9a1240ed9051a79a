import { Component, type ErrorInfo, type ReactNode } from 'react';

function russian(): boolean {
  return /^ru/i.test(document.documentElement.lang || '');
}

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
    const ru = russian();
    return (
      <div className="tuvimo-render-error" role="alert">
        <div className="tuvimo-render-error__card">
          <h1>{ru ? 'Не удалось показать экран' : 'This screen could not be displayed'}</h1>
          <p>{ru ? 'Перезагрузите приложение, чтобы продолжить.' : 'Reload the app to continue.'}</p>
          <button type="button" onClick={() => window.location.reload()}>
            {ru ? 'Перезагрузить' : 'Reload'}
          </button>
        </div>
      </div>
    );
  }
}
