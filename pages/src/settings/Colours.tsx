import { Plus, X } from 'lucide-react';
import { Button, Field } from '../kit';
import { spectrumGradient } from '../look/applySkin';
import { editorDefaults } from '../look/skin';
import { useSkin } from '../look/SkinProvider';

export function Colours() {
  const { skin, update } = useSkin();
  const colours = skin.spectrum.length ? skin.spectrum : editorDefaults.spectrum;
  const setAt = (i: number, c: string) => update({ spectrum: colours.map((x, j) => (j === i ? c : x)) });

  return (
    <Field group label="Colours" hint="Runs along the top and shows on hover.">
      <span className="settings-preview" style={{ background: spectrumGradient(colours, false) ?? undefined }} />
      <span className="settings-colours">
        {colours.map((c, i) => (
          <span key={i} className="settings-colour-item">
            <input type="color" value={c} aria-label={`Colour ${i + 1}`} onChange={(e) => setAt(i, e.target.value)} />
            {colours.length >= 2 && (
              <button
                type="button"
                className="settings-remove"
                title="Remove this colour"
                aria-label="Remove this colour"
                onClick={() => update({ spectrum: colours.filter((_, j) => j !== i) })}
              >
                <X size={10} aria-hidden />
              </button>
            )}
          </span>
        ))}
        <Button
          icon={Plus}
          onClick={() => update({ spectrum: [...colours, skin.accent || '#007aff'] })}
        >
          Add a colour
        </Button>
      </span>
    </Field>
  );
}
