// The agent's records.

export interface AgentTurn {
  q: string;
  a: string;
  actions?: string[];
  error?: string;
  at: number;
  by?: 'claude';
}

export interface Conversation {
  id: string;
  at: number;
  turns: AgentTurn[];
}

/** What the service is told about the member's set-up with every question. */
export interface AgentState {
  checkIns: 'on' | 'off' | 'unsupported';
  chat?: boolean;
  keys: number;
  ops?: 'paired' | 'unpaired';
  installed: string[];
}

export interface Question {
  q: string;
  session: string;
  history: { q: string; a: string }[];
  state: AgentState;
  signal: AbortSignal;
}
