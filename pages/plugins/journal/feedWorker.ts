// The journal's feed, fetched and read off the window's thread.
import { fetchFeed, type FeedJob } from './feedFetch';
import { readFeedText } from './posts';

self.onmessage = (event: MessageEvent<FeedJob>) => {
  const job = event.data;
  // The page ends the worker to stop a read, so no abort is ever needed here.
  if ('url' in job) void fetchFeed(job.url, new AbortController().signal).then((outcome) => self.postMessage(outcome));
  else self.postMessage(readFeedText(job.text));
};
