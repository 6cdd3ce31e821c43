import { MessagesSquare, Plus, Sparkles } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { activeEdition, Button, getModule, instance, Page, PageHeader, type PluginContext } from '../../src/plugin-api';
import { claudeStatus, type ClaudeStatus } from './claude';
import { Composer } from './Composer';
import { ConversationList } from './ConversationList';
import { readEngine, writeEngine, type Engine } from './engine';
import { EngineSwitch } from './EngineSwitch';
import { PendingTurn } from './PendingTurn';
import { canAsk as signedInToAsk, suggestions } from './setup';
import { SetupCard } from './SetupCard';
import { TurnView } from './TurnView';
import { useAsk } from './useAsk';
import { useConversations } from './useConversations';
import { useSetup, useVisibleModules } from './useSetup';
import { Welcome } from './Welcome';
import './agent.css';

const known = (id: string) => !!getModule(id);

export function AgentPanel({ identity, open, installed }: PluginContext) {
  const name = instance.name;
  const product = activeEdition.productName;
  const conversations = useConversations();
  const { list, current, currentId } = conversations;
  const visible = useVisibleModules(installed, identity);
  const { items, state } = useSetup(identity, visible);
  const [claude, setClaude] = useState<ClaudeStatus>({ found: false, version: null });
  const [engine, setEngine] = useState<Engine>(readEngine);
  const [listOpen, setListOpen] = useState(false);
  const input = useRef<HTMLTextAreaElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const canAsk = signedInToAsk(identity);

  useEffect(() => {
    let gone = false;
    void claudeStatus().then((s) => !gone && setClaude(s));
    return () => {
      gone = true;
    };
  }, []);

  const local = engine === 'claude' && claude.found && canAsk;
  const asking = useAsk({ identity, current, addTurn: conversations.addTurn, local, state, known, input });
  const { pending } = asking;
  const empty = current.turns.length === 0;

  // Follow the conversation as it grows.
  useEffect(() => {
    const box = body.current;
    if (box) box.scrollTop = box.scrollHeight;
  }, [current.turns.length, pending?.text, pending?.q]);

  const choose = useCallback((next: Engine) => {
    writeEngine(next);
    setEngine(next);
  }, []);

  const header = !pending && list.length > 0 && (
    <>
      <Button icon={MessagesSquare} title="Your past conversations" aria-expanded={listOpen} onClick={() => setListOpen(!listOpen)}>
        Conversations
      </Button>
      {!empty && (
        <Button icon={Plus} title="Start a new conversation" onClick={conversations.startNew}>
          New conversation
        </Button>
      )}
    </>
  );

  return (
    <Page>
      <PageHeader
        icon={Sparkles}
        eyebrow={product.toLowerCase()}
        title={`Talk to ${name}`}
        lede={`Ask how anything works. ${name} helps you get set up and get work done.`}
        actions={header || undefined}
      />
      <div className="kit-body agent-body" data-width="read" ref={body}>
        <div className="kit-body-inner">
          {listOpen && list.length > 0 && (
            <ConversationList
              list={list}
              currentId={currentId}
              choose={(id) => {
                conversations.setCurrentId(id);
                setListOpen(false);
              }}
              remove={conversations.remove}
            />
          )}
          {empty && !pending && (
            <Welcome identity={identity} instanceName={name} visible={visible} installed={installed} open={open} />
          )}
          <SetupCard items={items} canAsk={canAsk} busy={!!pending} ask={(q) => void asking.ask(q)} open={open} />
          {empty && !pending && (
            <p className="agent-greeting">
              {canAsk
                ? `Hello${identity.handle ? ` ${identity.handle}` : ''}. I'm ${name}. Ask me anything, or start with one of these.`
                : `Sign in when you're ready to ask ${name} a question.`}
            </p>
          )}
          {current.turns.length > 0 && (
            <div className="agent-turns">
              {current.turns.map((turn, i) => (
                <TurnView key={`${turn.at}-${i}`} turn={turn} open={open} />
              ))}
            </div>
          )}
          {pending && <PendingTurn pending={pending} instanceName={name} />}
          {empty && !pending && canAsk && (
            <div className="agent-suggestions">
              {suggestions(items, { product, instance: name }).map((s) => (
                <Button key={s} onClick={() => void asking.ask(s)}>
                  {s}
                </Button>
              ))}
            </div>
          )}
        </div>
      </div>
      {canAsk && (
        <footer className="agent-footer">
          <p className="agent-footer-line">
            {local
              ? `Your Claude on this computer, on your own Claude plan. Ask it anything. It knows ${name}'s documents and can't open files or change anything.`
              : `${name} can't change your settings, see your keys or move money.`}
          </p>
          {claude.found && (
            <EngineSwitch engine={engine} version={claude.version} instanceName={name} disabled={!!pending} choose={choose} />
          )}
          <Composer
            text={asking.text}
            setText={asking.setText}
            pending={!!pending}
            placeholder={`Ask ${name}…`}
            input={input}
            ask={() => void asking.ask(asking.text)}
            stop={asking.stop}
          />
        </footer>
      )}
    </Page>
  );
}
