// Self-update: mounted once by the page shell, plus the channel row of Settings.
export { SelfUpdate } from './SelfUpdate';
export { EarlyUpdates } from './EarlyUpdates';
