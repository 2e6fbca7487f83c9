// A scripted Tavik on npm ws 8, for the device service's tests. The second argument is a JSON
// object of options:
//   port, host (default 127.0.0.1), mac, name, firmware, tier, generation (of a commit)
//   faultMask (in hello_ack), fault ({fault, message}: sent after hello_ack), ping (after hello_ack)
//   closeObserver / closeController: [code, reason] to close a connection of that role right after
//     its hello (reason "{peer}" becomes the client's address); closeControllerTimes (default all)
//   nackMap ("not_implemented"): refuse the first set_map with that reason
//   silentAfter (message type): after one of these arrives, answer nothing more
//   resetOn (message type): reset the TCP connection when one arrives
//   web200: answer every request with 200 OK on plain HTTP instead
//   count: serve this many Taviks on port, port + 1, ...; the n-th has the MAC's last byte n
// It prints one line per event: "hello <role>", "msg <type> <id>", "map first=<n> count=<n>",
// "commit points=<n>", "closed <code> <reason>", "pong <payload>".
'use strict';
const path = require('path');
const net = require('net');
const { WebSocketServer } = require(path.join(__dirname, 'node_modules', 'ws'));

const o = JSON.parse(process.argv[2]);
const host = o.host || '127.0.0.1';
const log = (line) => console.log(line);

if (o.web200) {
  net
    .createServer((socket) => {
      socket.on('error', () => {});
      socket.on('data', () => {
        socket.end('HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nhi');
      });
    })
    .listen(o.port, host, () => log('listening'));
  return;
}

let controllerCloses = 0;
let listening = 0;
const count = o.count || 1;
for (let n = 0; n < count; n++) serve(o.port + n, count > 1 ? n : -1);

function macOf(n) {
  const base = o.mac || 'aa-bb-cc-00-00-01';
  if (n < 0) return base;
  return base.slice(0, -2) + ('0' + (n & 255).toString(16)).slice(-2);
}

function serve(port, n) {
const wss = new WebSocketServer({ port, host, path: '/lu' });
wss.on('listening', () => {
  if (++listening === count) log('listening');
});
wss.on('connection', (ws, request) => {
  const peer = request.socket.remoteAddress.replace(/^::ffff:/, '');
  let silent = false;
  let points = 0;
  let mapRefused = false;
  const answer = (m) => {
    if (!silent) ws.send(JSON.stringify(m));
  };
  ws.on('message', (data) => {
    let m;
    try {
      m = JSON.parse(data.toString());
    } catch (e) {
      log('bad ' + data.toString());
      return;
    }
    log('msg ' + m.t + ' ' + m.id);
    if (o.resetOn === m.t) {
      log('reset');
      request.socket.resetAndDestroy();
      return;
    }
    if (silent) return;
    if (o.silentAfter === m.t) silent = true;
    switch (m.t) {
      case 'hello': {
        log('hello ' + m.role + ' ' + (m.show || ''));
        const close = m.role === 'controller' ? o.closeController : o.closeObserver;
        const limit = o.closeControllerTimes === undefined ? Infinity : o.closeControllerTimes;
        if (close && (m.role !== 'controller' || controllerCloses < limit)) {
          if (m.role === 'controller') controllerCloses++;
          ws.close(close[0], close[1].replace('{peer}', peer));
          return;
        }
        answer({
          t: 'hello_ack',
          id: m.id,
          role: m.role,
          firmware: o.firmware || 'A-040',
          mac: macOf(n),
          tier: o.tier || 'pro',
          show: m.show || '',
          cfg: 3,
          faultMask: o.faultMask || 0,
          proto: 1,
        });
        if (o.fault) answer({ t: 'fault', fault: o.fault.fault, asserted: true, message: o.fault.message });
        if (o.ping) ws.ping('are you there');
        break;
      }
      case 'get_info':
        answer({
          t: 'ack',
          id: m.id,
          result: {
            name: o.name || 'Foyer',
            mac: macOf(n),
            show: '',
            generation: 3,
            outputs: 4,
            startUniverse: 15,
            startAddress: 1,
            controlUniverse: 1,
            controlAddress: 1,
            uptimeMs: 5400000,
            universes: [15, 16],
            canvases: [{}, {}],
            map: { generation: 2, count: 0 },
          },
        });
        break;
      case 'get_telemetry':
        answer({
          t: 'ack',
          id: m.id,
          result: { worstFrameUs: 9000, frameBudgetUs: 22000, faultMask: o.faultMask || 0, fixture: { mode: 'normal', level: 128 } },
        });
        break;
      case 'set_config':
        points = 0;
        answer({ t: 'ack', id: m.id, result: {} });
        break;
      case 'set_map': {
        if (o.nackMap && !mapRefused) {
          mapRefused = true;
          answer({ t: 'nack', id: m.id, reason: o.nackMap, message: 'no maps in this firmware' });
          break;
        }
        const bytes = Buffer.from(m.xyz, 'base64');
        const count = bytes.length / 12;
        for (let i = 0; i < count; i++) {
          const x = bytes.readFloatLE(i * 12);
          if (!Number.isFinite(x)) log('bad point ' + (m.first + i));
        }
        points += count;
        log('map first=' + m.first + ' count=' + m.count + ' decoded=' + count);
        answer({ t: 'ack', id: m.id, result: {} });
        break;
      }
      case 'commit':
        log('commit points=' + points);
        answer({ t: 'ack', id: m.id, result: { generation: o.generation || 9 } });
        break;
      case 'identify':
        log('identify ' + m.durationMs);
        answer({ t: 'ack', id: m.id, result: {} });
        break;
      default:
        break;
    }
  });
  ws.on('pong', (data) => log('pong ' + data.toString()));
  ws.on('close', (code, reason) => log('closed ' + code + ' ' + reason.toString()));
  ws.on('error', (e) => log('error ' + e.message));
});
}
process.on('SIGTERM', () => process.exit(0));
