// The "Private chats" side of the chat screen: one-to-one chats through the
// private-messages program, which have their own screen here.
import { Lock } from 'lucide-react';
import { Gate } from '../../src/plugin-api';

export function PrivateChats() {
  return <Gate icon={Lock} title="Private chats" text="Private chats are not available in this version yet." />;
}
