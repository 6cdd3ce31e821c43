// The one door for plugins: everything a plugin under plugins/<id>/ may use of
// the app. Plugins import from here, never from deep paths, so the app's
// folders can move without touching them.
export * from './kit';
export * from './identity';
export * from './checkin';
export * from './invites';
export * from './safeHtml';
export { inDesktopShell, invokeBackend, listenBackend, readAppVersion } from './backend';
export {
  activeEdition,
  buildEdition,
  groupWord,
  instance,
  joinableCollectives,
  joinedCollectives,
  storagePrefix,
  collectiveSecretPrefix,
} from './edition/collectives';
export { editionConfigs, type EditionConfig, type Instance } from './edition/editions';
export { hosts } from './edition/hosts';
export { readJson, readText, removeKey, writeJson, writeText } from './edition/storage';
export { RedirectError, ServiceError, askService, causeSentence, callService, elsewhereText, parseJsonObject, serviceUrl, unreadableText, type Answered, type FailSentence, type ServiceCall } from './services/service';
export { fieldsOf, listOf, numberOf, textOf, textsOf, type Fields } from './services/shape';
export { failureText, isUnreachable, reach, slowDownText, unreachableText, UnreachableError, type ReachOptions } from './services/failure';
export { BrokeOffError, brokeOffText, FEED_LIMIT, isReadFailure, JSON_LIMIT, readBounded, readBoundedText, TooBigError, tooBigText, type BoundedRead } from './services/bounded';
export { failingStatus, hostFailed, hostTurn, hostWell, retryAfterMs } from './services/pace';
export { editionRoute, serviceBase, serviceRoutes, type ServiceBase } from './services/routes';
export { titlePanel } from './registry/TitlePanel';
export { useSkin } from './look/SkinProvider';
export { encodeSkin } from './look/skinCode';
export { emptySkin, type Skin } from './look/skin';
export { DEFAULT_INSTALLED, getModule, pluginCatalog } from './registry/registry';
export { visibleIds } from './shell/railOrder';
export { whoDecides, withArticle } from './catalogue/roles';
export type { ModuleIcon, PluginContext, PluginStatus, VantleModule, VantlePlugin } from './registry/types';
export * from './chain';
