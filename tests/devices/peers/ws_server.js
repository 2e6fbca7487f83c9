// A Tavik's WebSocket end played by npm ws 8: echoes texts, and on request sends a message in
// three fragments with a ping between the second and the third, a large message, or a close.
// Prints what the client did, one line each, for the test to read.
'use strict';
const path = require('path');
const { WebSocketServer } = require(path.join(__dirname, 'node_modules', 'ws'));

const port = Number(process.argv[2]);
const wss = new WebSocketServer({ port, path: '/lu' });
wss.on('listening', () => console.log('listening'));
wss.on('connection', (ws, request) => {
  console.log('headers ' + JSON.stringify(request.rawHeaders));
  ws.on('message', (data, isBinary) => {
    const text = data.toString();
    if (text === 'fragments') {
      ws.send('part1-', { fin: false });
      ws.send('part2-', { fin: false });
      ws.ping('between');
      ws.send('part3', { fin: true });
    } else if (text === 'big') {
      ws.send('y'.repeat(70000));
    } else if (text === 'close') {
      ws.close(4009, 'controller slot held by 10.0.0.9');
    } else if (text.length > 200) {
      ws.send('len:' + text.length + ':' + (isBinary ? 'binary' : 'text'));
    } else {
      ws.send('got:' + text);
    }
  });
  ws.on('pong', (data) => console.log('pong ' + data.toString()));
  ws.on('close', (code, reason) => console.log('client closed ' + code + ' ' + reason.toString()));
  ws.on('error', (e) => console.log('error ' + e.message));
});
