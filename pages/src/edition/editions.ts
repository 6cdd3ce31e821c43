// The edition table: everything that differs between the maker's own
// edition and the partner's, in one place.
import { hosts } from './hosts';

export interface Instance {
  slug: string;
  name: string;
}

export interface EditionConfig {
  id: string;
  productName: string;
  instance: Instance;
  intro?: 'vantleation';
  origin: string;
  defaultSkin: string;
  selfUpdate: boolean;
  vaultSync: boolean;
  vaultName: string;
  share?: { base: string; name: string };
  custom: string[];
  plugins: string[];
  optional: string[];
  privateChats: boolean;
  exchangeMarket?: { host: string; port: number };
  asks: { base: string };
  home: string;
  joinable: string[];
  explorer: { base: string };
  signIn: { app: string; pair: string; approve: string; grant: string; claim: string };
  ops?: { base: string; member: boolean };
  invite?: { base: string; update: string };
  access?: { base: string };
  callRecorder?: string;
  context?: string;
  // Showcase and demo builds only; this build sets none of them.
  rail?: string[];
}

const maker = hosts.maker;
const partner = hosts.partner;

export const editionConfigs: Record<string, EditionConfig> = {
  vantle: {
    id: 'vantle',
    productName: 'Ostravine',
    instance: { slug: 'ostravine', name: 'Ostravine' },
    intro: 'vantleation',
    origin: maker,
    defaultSkin: 'ostravine',
    selfUpdate: true,
    vaultSync: false,
    vaultName: 'this device',
    custom: ['journal'],
    plugins: ['chat', 'meet', 'pay'],
    optional: ['swap', 'exchange', 'watch', 'onchain'],
    privateChats: true,
    exchangeMarket: { host: hosts.exchangeMarketHost, port: hosts.exchangeMarketPort },
    asks: { base: maker },
    home: 'agent',
    joinable: ['tovrin'],
    explorer: { base: maker },
    signIn: {
      app: 'vantle',
      pair: `${maker}/api/sarnic/app/pair`,
      approve: `${maker}/ostravine/app-link?code=`,
      grant: `${maker}/ostravine/app-link?grant=`,
      claim: `${maker}/ostravine/app-link?claim=`,
    },
  },
  tovrin: {
    id: 'tovrin',
    productName: 'Tovrin',
    instance: { slug: 'tovrin', name: 'Tovrin' },
    origin: partner,
    defaultSkin: '',
    selfUpdate: true,
    vaultSync: false,
    vaultName: 'this device',
    share: { base: partner, name: 'Tovrin' },
    custom: ['magazine', 'meet'],
    plugins: ['chat', 'pay', 'operations', 'inbox', 'files', 'invite'],
    optional: ['swap', 'watch', 'onchain'],
    privateChats: true,
    asks: { base: partner },
    home: 'agent',
    joinable: ['vantle', 'brimfold'],
    explorer: { base: partner },
    signIn: {
      app: 'tovrin',
      pair: `${partner}/api/app/pair`,
      approve: `${partner}/app/link?code=`,
      grant: `${partner}/app/link?grant=`,
      claim: `${maker}/ostravine/app-link?claim=`,
    },
    ops: { base: partner, member: true },
    invite: { base: partner, update: `${partner}/app/update` },
    access: { base: partner },
    callRecorder: hosts.callRecorder,
    context: `${hosts.partnerDomain}/app/context`,
  },
};
