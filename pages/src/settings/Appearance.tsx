import { activeEdition } from '../edition/collectives';
import { Button, Sections } from '../kit';
import { useSkin } from '../look/SkinProvider';
import { Customise } from './Customise';
import { SkinChoices } from './SkinChoices';
import { ThemeSwitch } from './ThemeSwitch';

export function Appearance() {
  const { reset } = useSkin();
  return (
    <Sections
      label="Appearance"
      lede="Light or dark, and your group's name, logo, colours and corners. Changes stay on this computer."
      aside={
        <Button variant="quiet" onClick={reset}>
          Reset to {activeEdition.productName}
        </Button>
      }
    >
      <ThemeSwitch />
      <SkinChoices />
      <Customise />
    </Sections>
  );
}
