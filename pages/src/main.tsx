// Page start. The order matters: the collective's storage redirection goes in
// before anything reads local storage, and the look before the first paint.
import { activeEdition, buildEdition, storagePrefix } from './edition/collectives';
import { scopeStorageToCollective } from './edition/storage';
import { loadFonts } from './look/fonts';

scopeStorageToCollective(storagePrefix);
loadFonts(import.meta.env.VITE_FONT_CSS);

const [{ StrictMode }, { createRoot }, { applySkin, loadStoredSkin }, { startTheme, currentTheme }, { brandSkin }, { Root }, { connectParts }] =
  await Promise.all([
    import('react'),
    import('react-dom/client'),
    import('./look/applySkin'),
    import('./look/theme'),
    import('./look/skin'),
    import('./Root'),
    import('./connect'),
  ]);

connectParts();
startTheme();
applySkin(loadStoredSkin(activeEdition.defaultSkin), currentTheme().dark);

document.title = buildEdition.productName;
const brand = brandSkin(buildEdition.defaultSkin);
if (brand) {
  const icon = document.createElement('link');
  icon.rel = 'icon';
  icon.href = brand.skin.logo;
  document.head.appendChild(icon);
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
