// An HTTP/2 peer over TLS (node's http2 module): every answer names the
// protocol version the request came in on, so a case can show the client
// negotiated HTTP/2. HTTP/1.1 is accepted too, and then reported as such.
//
//   node http2_peer.js --host H --port P --cert CERT --key KEY --ready FILE
//
// GET /bytes/N answers N bytes of "a"; every other path the request as
// JSON {version, method, path, body}.
'use strict';
const fs = require('fs');
const http2 = require('http2');

function option(name) {
  const at = process.argv.indexOf('--' + name);
  if (at < 0 || at + 1 >= process.argv.length) {
    console.error('missing --' + name);
    process.exit(2);
  }
  return process.argv[at + 1];
}

function answer(request, response) {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    const sized = /^\/bytes\/(\d+)$/.exec(request.url);
    if (sized) {
      const body = Buffer.alloc(Number(sized[1]), 'a');
      response.writeHead(200, {'content-length': body.length, 'x-protocol': request.httpVersion});
      response.end(body);
      return;
    }
    const body = JSON.stringify({
      version: request.httpVersion,
      method: request.method,
      path: request.url,
      body: Buffer.concat(chunks).toString('utf8'),
    });
    response.writeHead(200, {'content-type': 'application/json', 'x-protocol': request.httpVersion});
    response.end(body);
  });
}

const server = http2.createSecureServer(
    {cert: fs.readFileSync(option('cert')), key: fs.readFileSync(option('key')), allowHTTP1: true}, answer);
server.listen(Number(option('port')), option('host'), () => {
  fs.writeFileSync(option('ready'), 'ready\n');
});
