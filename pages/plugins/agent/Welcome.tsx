import { Home } from 'lucide-react';
import { activeEdition, Button, Gate, pairConsole, pluginCatalog, Sections, useConsole, type Identity } from '../../src/plugin-api';
import { canAsk } from './setup';

interface Props {
  identity: Identity;
  instanceName: string;
  visible: string[];
  installed: string[];
  open(id: string): void;
}

/** What an empty conversation starts with: a way in, and the member's modules. */
export function Welcome({ identity, instanceName, visible, installed, open }: Props) {
  const desk = useConsole();
  const tiles = pluginCatalog.filter((p) => p.id !== 'agent' && visible.includes(p.id));
  const ops = activeEdition.ops;
  const canPair =
    !!ops &&
    ops.member !== true &&
    canAsk(identity) &&
    (desk.kind === 'signed-out' || desk.kind === 'pairing') &&
    (installed.includes('operations') || installed.includes('files'));
  return (
    <>
      {!canAsk(identity) && (
        <Gate
          icon={Home}
          title="Make yourself at home"
          text={`Explore below, or sign in to talk to ${instanceName}.`}
          actions={
            <Button variant="primary" onClick={() => open('identity')}>
              Sign in
            </Button>
          }
        />
      )}
      {tiles.length > 0 && (
        <Sections label="Your workspace">
          <div className="agent-tiles">
            {tiles.map((p) => (
              <button key={p.id} type="button" className="agent-tile" data-module={p.id} onClick={() => open(p.id)}>
                <p.icon size={18} aria-hidden />
                <span className="agent-tile-title">
                  {p.title}
                  {p.lab ? ' (lab)' : ''}
                </span>
                <span className="agent-tile-line">{p.tagline}</span>
              </button>
            ))}
          </div>
        </Sections>
      )}
      {canPair && (
        <p className="agent-console">
          Look after {instanceName}'s books?{' '}
          <Button variant="quiet" onClick={() => void pairConsole()}>
            Sign in to the company console
          </Button>
        </p>
      )}
    </>
  );
}
