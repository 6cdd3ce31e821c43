// Reads a journal feed off the window's thread: a long feed takes longer to
// parse and measure than the window may ever stop for.
import { readFeedText } from './posts';

self.onmessage = (event: MessageEvent<ArrayBuffer | string>) => {
  const feed = event.data;
  self.postMessage(readFeedText(typeof feed === 'string' ? feed : new TextDecoder().decode(feed)));
};
