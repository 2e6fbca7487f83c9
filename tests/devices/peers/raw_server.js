// A device that answers the WebSocket upgrade badly, on plain TCP. The request's path picks the
// fault: /status200, /wrongaccept, /spacedaccept (right value, odd case, spaces around it),
// /masked (a masked frame), /huge (a frame announcing 1,048,577 bytes, no payload) and
// /dribble (a right answer and a text frame, written two bytes at a time).
'use strict';
const net = require('net');
const crypto = require('crypto');

const port = Number(process.argv[2]);
const accept = (key) =>
  crypto.createHash('sha1').update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');

const server = net.createServer((socket) => {
  let request = '';
  socket.on('error', () => {});
  socket.on('data', (chunk) => {
    if (request.includes('\r\n\r\n')) return;
    request += chunk.toString('latin1');
    if (!request.includes('\r\n\r\n')) return;
    const path = request.split(' ')[1];
    const key = (/\r\nSec-WebSocket-Key: ([^\r]*)/i.exec(request) || [])[1] || '';
    const ok = 'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n';
    if (path === '/status200') {
      socket.write('HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n');
    } else if (path === '/wrongaccept') {
      socket.write(ok + 'Sec-WebSocket-Accept: ' + accept(key + 'x') + '\r\n\r\n');
    } else if (path === '/spacedaccept') {
      socket.write(ok + 'sEC-wEBsOCKET-aCCEPT:   ' + accept(key) + '   \r\n\r\n');
    } else if (path === '/masked') {
      const mask = Buffer.from([1, 2, 3, 4]);
      const payload = Buffer.from('hi').map((b, i) => b ^ mask[i % 4]);
      socket.write(ok + 'Sec-WebSocket-Accept: ' + accept(key) + '\r\n\r\n');
      socket.write(Buffer.concat([Buffer.from([0x81, 0x82]), mask, payload]));
    } else if (path === '/huge') {
      const header = Buffer.alloc(10);
      header[0] = 0x81;
      header[1] = 127;
      header.writeBigUInt64BE(1048577n, 2);
      socket.write(ok + 'Sec-WebSocket-Accept: ' + accept(key) + '\r\n\r\n');
      socket.write(header);
    } else if (path === '/dribble') {
      const text = Buffer.from('dribbled in two-byte steps');
      const all = Buffer.concat([
        Buffer.from(ok + 'Sec-WebSocket-Accept: ' + accept(key) + '\r\n\r\n', 'latin1'),
        Buffer.from([0x81, text.length]),
        text,
      ]);
      socket.setNoDelay(true);
      let at = 0;
      const step = () => {
        if (at >= all.length) return;
        socket.write(all.subarray(at, at + 2));
        at += 2;
        setTimeout(step, 3);
      };
      step();
    }
  });
});
server.listen(port, '127.0.0.1', () => console.log('listening'));
