// What the shared plugin registry and the asks service answer.

export interface RegistryEntry {
  id: string;
  title: string;
  tagline: string;
  backend?: string;
  lab?: boolean;
  madeFor?: string;
  editions?: { name: string }[];
  held?: boolean;
}

export interface Ask {
  id: string;
  title: string;
  need: string;
  status: string;
  by: string;
  at: string;
  note?: string;
}

export interface AsksList {
  approvers: string;
  line?: string;
  asks: Ask[];
}

/** What is signed and posted when a member asks for a plugin. */
export interface AskRecord {
  v: 1;
  collective: string;
  plugin: string | null;
  title: string;
  need: string;
}
