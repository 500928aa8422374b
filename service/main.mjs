#!/usr/bin/env node
// Runs the local service until it is told to stop. Prints one JSON line on standard output with
// the port and the certificate's SPKI hash, which is all a browser needs to reach and trust it.
import { startService } from './service.mjs';

const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
};

const service = await startService({
  stateDir: option('--state-dir'),
  port: Number(option('--port') || 0),
  steps: args.includes('--steps'),
});
if (args.includes('--log')) {
  service.events.on('request', (r) =>
    process.stderr.write(`service: ${r.method} ${r.secure ? 'https' : 'http'}://${r.host}${r.path}${r.search}\n`));
  service.events.on('report', (r) => process.stderr.write(`service: report ${r.kind || '-'} ${JSON.stringify(r)}\n`));
}
process.stdout.write(JSON.stringify({ port: service.port, spki: service.spki }) + '\n');
const stop = () => service.close().then(() => process.exit(0));
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
