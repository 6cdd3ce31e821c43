import { Component, useSyncExternalStore, type ErrorInfo, type ReactNode } from 'react';
import { Button } from './Button';
import { brokenPart, faultHooks, onFaultChange } from './faults';

interface Props {
  /** What the member calls this part, for example "Settings" or "the Plugins dialog". */
  name: string;
  /** The id a test build may break it by (defaults to `name`). */
  part?: string;
  children?: ReactNode;
}

interface State {
  failed: boolean;
}

// Test builds: throws while drawing when this part has been broken on purpose.
function Fault({ part }: { part: string }) {
  const broken = useSyncExternalStore(onFaultChange, brokenPart);
  if (broken === part) throw new Error(`${part} was broken on purpose`);
  return null;
}

/** The sentence a failed part shows in its place. */
export const boundaryText = (name: string) => `${name[0].toUpperCase()}${name.slice(1)} couldn't be shown because something went wrong while drawing it. The rest of the app still works.`;

/**
 * Keeps a throw while drawing inside one part of the window: that part shows
 * a plain sentence and "Try again", everything around it keeps working.
 */
export class ErrorBoundary extends Component<Props, State> {
  state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error(`${this.props.name} failed to draw`, error, info.componentStack);
  }

  private retry = () => this.setState({ failed: false });

  render() {
    const { name, part = name, children } = this.props;
    if (this.state.failed) {
      return (
        <div className="kit-boundary" role="alert" data-boundary={part}>
          <p>{boundaryText(name)}</p>
          <Button onClick={this.retry}>Try again</Button>
        </div>
      );
    }
    return (
      <>
        {faultHooks && <Fault part={part} />}
        {children}
      </>
    );
  }
}
