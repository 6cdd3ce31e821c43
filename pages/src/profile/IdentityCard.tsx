import { Card } from '../kit';
import { IdentityMark } from './IdentityMark';

/** Who the member is here: their mark, their name and what kind of identity it is. */
export function IdentityCard({ handle, instanceName }: { handle: string | null; instanceName: string }) {
  const name = handle || 'You';
  return (
    <Card className="profile-card">
      <div className="spectrum-bar profile-spectrum" />
      <IdentityMark name={name} />
      <div>
        <h2 className="profile-name">{name}</h2>
        <p className="profile-small">A member of {instanceName}.</p>
        <div className="profile-chips">
          <span className="profile-chip">Key on your device</span>
          <span className="profile-chip">Identity you own</span>
        </div>
      </div>
    </Card>
  );
}
