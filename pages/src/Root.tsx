import { buildEdition } from './edition/collectives';
import { IdentityProvider } from './identity/IdentityProvider';
import { IntroAnimation } from './intro/IntroAnimation';
import { SkinProvider } from './look/SkinProvider';
import { AppShell } from './shell/AppShell';
import './look/tokens.css';
import './look/base.css';
import './kit/kit.css';

export function Root() {
  return (
    <SkinProvider>
      <IdentityProvider>
        <AppShell />
        {buildEdition.intro && <IntroAnimation />}
      </IdentityProvider>
    </SkinProvider>
  );
}
