// Keeps a drawing fault inside what caused it: one message that cannot be drawn shows a line in
// its place, and a list that cannot be drawn shows a notice instead of blanking the chat view.
import { Component, type ReactNode } from 'react';

interface Props {
  /** What shows in place of the children after a fault. */
  fallback: ReactNode;
  /** A new value draws the children again (another chat, a changed record). */
  resetKey: unknown;
  children: ReactNode;
}

const NOT_YET = Symbol('not yet');

interface State {
  failed: boolean;
  /** The reset key the fault happened under. */
  failedFor: unknown;
}

export class ListBoundary extends Component<Props, State> {
  state: State = { failed: false, failedFor: NOT_YET };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    return state.failed && state.failedFor !== NOT_YET && state.failedFor !== props.resetKey ? { failed: false, failedFor: NOT_YET } : null;
  }

  componentDidCatch(error: unknown): void {
    console.error('[MessageList] Could not draw:', error);
    this.setState({ failedFor: this.props.resetKey });
  }

  render(): ReactNode {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}
