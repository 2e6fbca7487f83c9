// A Tavik's mDNS announcement played by npm multicast-dns: answers the PTR query for
// _lucimesh._tcp.local with PTR, SRV, TXT and A records, and says goodbye (TTL 0) on SIGTERM.
'use strict';
const path = require('path');
const mdnsFactory = require(path.join(__dirname, 'node_modules', 'multicast-dns'));

const type = '_lucimesh._tcp.local';
const instance = 'Stage Left Node.' + type;
const host = 'tavik-node.local';
const mdns = mdnsFactory({ interface: '127.0.0.1', bind: '0.0.0.0', loopback: true, reuseAddr: true });

const records = (ttl) => [
  { name: type, type: 'PTR', ttl, data: instance },
  { name: instance, type: 'SRV', ttl, data: { priority: 0, weight: 0, port: 8082, target: host } },
  {
    name: instance,
    type: 'TXT',
    ttl,
    data: ['mac=AA:BB:CC:00:00:02', 'name=Stage Left', 'cfg=7', 'fw=A-031', 'proto=1', 'out=2'],
  },
  { name: host, type: 'A', ttl, data: '127.0.0.1' },
];

mdns.on('ready', () => {
  console.log('listening');
  mdns.respond({ answers: records(120) });
});
mdns.on('query', (query) => {
  if (query.questions.some((q) => q.name.toLowerCase() === type && q.type === 'PTR')) {
    console.log('query');
    mdns.respond({ answers: records(120) });
  }
});
mdns.on('error', (e) => console.log('error ' + e.message));
process.on('SIGTERM', () => {
  mdns.respond({ answers: records(0) }, () => {
    console.log('goodbye');
    mdns.destroy();
    process.exit(0);
  });
});
