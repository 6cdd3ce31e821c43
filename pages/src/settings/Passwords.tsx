import { inDesktopShell } from '../backend';
import { Sections } from '../kit';
import { PasswordForm } from './PasswordForm';
import { SavedPasswords } from './SavedPasswords';
import { usePasswords } from './usePasswords';

export function Passwords() {
  const saved = usePasswords();
  const lede = inDesktopShell()
    ? "For plugins that use another service, such as an AI model. Kept in this computer's locked store (the desktop's keyring) and never shown again."
    : 'For plugins that use another service, such as an AI model. A browser has no locked store, so these are forgotten on reload. The desktop app keeps them.';
  return (
    <Sections label="Passwords for other services" lede={lede}>
      <SavedPasswords saved={saved} />
      <PasswordForm saved={saved} />
    </Sections>
  );
}
