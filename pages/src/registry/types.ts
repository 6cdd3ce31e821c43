import type { ComponentType } from 'react';
import type { Instance } from '../edition/editions';
import type { Identity } from '../identity/identity';
import type { SupportLink } from '../identity/support';

export interface PluginStatus {
  tone: 'ok' | 'warn' | 'danger' | 'idle' | 'live';
  text: string;
}

/** What every module panel is given. */
export interface PluginContext {
  identity: Identity;
  instance: Instance & { logo?: string };
  open(id: string): void;
  installed: string[];
  /** The app's plugins, in catalogue order, for panels that name them (the profile's access levels). */
  catalogue?: VantlePlugin[];
}

export type ModuleIcon = ComponentType<{ size?: number; strokeWidth?: number; 'aria-hidden'?: boolean }>;

export interface VantleModule {
  id: string;
  title: string;
  tagline: string;
  icon: ModuleIcon;
  order: number;
  Panel: ComponentType<PluginContext>;
  kind: 'core' | 'plugin';
  backend?: string;
  needsUpgrade?: boolean;
  useStatus?: () => PluginStatus | null;
  lab?: boolean;
  support?: SupportLink;
  signs?: string[];
}

export type VantlePlugin = VantleModule & { kind: 'plugin' };
