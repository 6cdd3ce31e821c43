import { useEffect, useState } from 'react';
import { instance } from '../edition/collectives';
import { Field, inputClass, Notice } from '../kit';
import { editorDefaults } from '../look/skin';
import { isAllowedLogo } from '../look/skinCode';
import { useSkin } from '../look/SkinProvider';
import { ColourField } from './ColourField';
import { Colours } from './Colours';
import { ShareSkin } from './ShareSkin';

export function Customise() {
  const { skin, update } = useSkin();
  const [logo, setLogo] = useState(skin.logo);
  useEffect(() => setLogo(skin.logo), [skin.logo]);
  const logoAllowed = isAllowedLogo(logo.trim());
  const radius = skin.radius ?? editorDefaults.radius;

  return (
    <details className="settings-customise">
      <summary>
        Customise <span className="settings-folded-hint">name, logo, colours, corners</span>
      </summary>
      <div className="settings-customise-body">
        <Field label="Name" hint="Shown in the rail and headings.">
          <input className={inputClass} value={skin.name} placeholder={skin.name || instance.name} onChange={(e) => update({ name: e.target.value })} />
        </Field>
        <Field label="Logo" hint="A link to an image. Leave blank to use the first letter.">
          <input
            className={inputClass}
            value={logo}
            placeholder="/brand/logo.png"
            onChange={(e) => {
              setLogo(e.target.value);
              // Only our own images or https ones ever reach the page.
              if (isAllowedLogo(e.target.value.trim())) update({ logo: e.target.value.trim() });
            }}
          />
        </Field>
        {!logoAllowed && <Notice tone="danger">Use an https link or one of the app's own images.</Notice>}
        <Colours />
        <ColourField label="Highlight" hint="Links, buttons and whatever is selected." value={skin.accent} fallback={editorDefaults.accent} onChange={(accent) => update({ accent })} />
        <ColourField label="Background" hint="Keep it close to white. Dark mode sets it aside." value={skin.bg} fallback={editorDefaults.bg} onChange={(bg) => update({ bg })} />
        <Field label={`Corners: ${radius}px`} hint="Soft and rounded, or tight and square.">
          <input type="range" min={0} max={20} step={1} value={radius} onChange={(e) => update({ radius: Number(e.target.value) })} />
        </Field>
        <ShareSkin />
      </div>
    </details>
  );
}
