// Reads a server-sent event stream with the eventsource package, as a browser's EventSource would,
// reconnecting after the server ends it and sending the last "id:" it saw as Last-Event-ID.
// Usage: node event_stream_reader.mjs URL TYPE[,TYPE...]
// Prints "OPEN" on every (re)connection and "EVENT <type> <lastEventId> <data>" for every event of
// the named types, one line each, until it is killed.
import { EventSource } from 'eventsource';

const [url, types] = process.argv.slice(2);
const source = new EventSource(url);
source.addEventListener('open', () => console.log('OPEN'));
for (const type of types.split(',')) {
  source.addEventListener(type, (event) => console.log(`EVENT ${type} ${event.lastEventId || '-'} ${event.data}`));
}
