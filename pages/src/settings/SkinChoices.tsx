import { activeEdition } from '../edition/collectives';
import { brandSkin, editorDefaults, emptySkin, skinPresets, type Skin, type SkinChoice } from '../look/skin';
import { encodeSkin } from '../look/skinCode';
import { useSkin } from '../look/SkinProvider';

function offered(): SkinChoice[] {
  const brand = brandSkin(activeEdition.defaultSkin || 'tovrin');
  return [...(brand ? [brand] : []), ...skinPresets];
}

const codeOf = (s: Skin) => encodeSkin({ ...emptySkin, ...s });

function Swatch({ skin }: { skin: Skin }) {
  if (skin.logo) return <img className="skin-logo logo-plate" src={skin.logo} alt="" />;
  return (
    <span className="skin-dots" aria-hidden>
      {(skin.spectrum.length ? skin.spectrum : editorDefaults.spectrum).slice(0, 4).map((c, i) => (
        <span key={i} style={{ background: c }} />
      ))}
    </span>
  );
}

export function SkinChoices() {
  const { skin, set } = useSkin();
  const current = codeOf(skin);
  return (
    <div className="skin-choices">
      {offered().map((choice) => (
        <button
          key={choice.id}
          type="button"
          className="skin-choice prism-hover"
          aria-pressed={codeOf(choice.skin) === current}
          data-active={codeOf(choice.skin) === current}
          onClick={() => set(choice.skin)}
        >
          <Swatch skin={choice.skin} />
          {choice.label}
        </button>
      ))}
    </div>
  );
}
