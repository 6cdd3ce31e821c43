import { Trash2 } from 'lucide-react';
import { Button, Card } from '../../src/plugin-api';
import { conversationTitle, timeLabel } from './conversations';
import type { Conversation } from './types';

interface Props {
  list: Conversation[];
  currentId: string;
  choose(id: string): void;
  remove(id: string): void;
}

export function ConversationList({ list, currentId, choose, remove }: Props) {
  return (
    <Card className="agent-conversations" aria-label="Your conversations">
      <h2>Your conversations</h2>
      <ul>
        {list.map((c) => (
          <li key={c.id} data-current={c.id === currentId}>
            <button type="button" className="agent-conversation" onClick={() => choose(c.id)}>
              <span className="agent-conversation-title">{conversationTitle(c)}</span>
              <span className="agent-conversation-time">{timeLabel(c.at)}</span>
            </button>
            <Button variant="quiet" icon={Trash2} title="Delete this conversation" aria-label="Delete this conversation" onClick={() => remove(c.id)} />
          </li>
        ))}
      </ul>
      <p className="agent-foot">Kept on this computer only. Deleting one removes it for good.</p>
    </Card>
  );
}
