// https_server.mjs: a loopback HTTPS server for the tests and the benchmarks,
// speaking HTTP/2 (and HTTP/1.1 to clients that offer only that), or with
// --http1 HTTP/1.1 alone. It either serves the files below a folder or
// passes every request on to a plain HTTP server on 127.0.0.1 (so a test's
// in-process server, with its failing routes, answers over HTTP/2 as well).
// Every answer waits --delay-ms first, as a distant server would.
//
//   node https_server.mjs --cert FILE --key FILE (--root FOLDER | --backend PORT)
//                         [--delay-ms MS] [--gather N] [--max-streams N] [--http1]
//
// Listens on an ephemeral port of 127.0.0.1 and prints
// "serving at https://127.0.0.1:PORT/" once it accepts connections.
// GET /__stats answers with what it has seen (its own requests left out;
// "connections" counts those that carried a request), as JSON:
//   {"requests":N,"connections":N,"max_in_flight":N,"max_in_flight_on_one_connection":N,
//    "protocols":{"h2":N,"http/1.1":N}}
// and /__stats?reset starts the maxima and counts afresh after answering.
// /__stats?trace answers instead with the answers under way over time since
// the last reset: [[ms after the first request, answers under way], ...],
// one pair per change.
// --gather N, or /__stats?gather=N later (0 ends it), makes every answer, after its delay, wait
// until N answers are waiting together, so a test can see that a client
// keeps N requests under way without depending on timing; an answer that
// fewer join is let go after kGatherLimitMs, so nothing waits for ever.
// --max-streams N is what the server announces in its
// SETTINGS_MAX_CONCURRENT_STREAMS (1000 unless given).
// A backend answer cut short is cut short here too (the stream or the
// connection is reset), so the client sees the failure.
import fs from 'node:fs';
import http from 'node:http';
import http2 from 'node:http2';
import https from 'node:https';
import path from 'node:path';

const kGatherLimitMs = 1000;
let gather = 0;
const held = [];  // answers waiting for the others to gather

const options = { delayMs: 0, http1: false, maxStreams: 1000 };
for (let i = 2; i < process.argv.length; ++i) {
  const arg = process.argv[i];
  const value = () => process.argv[++i];
  if (arg === '--cert') options.cert = fs.readFileSync(value());
  else if (arg === '--key') options.key = fs.readFileSync(value());
  else if (arg === '--root') options.root = path.resolve(value());
  else if (arg === '--backend') options.backend = Number(value());
  else if (arg === '--delay-ms') options.delayMs = Number(value());
  else if (arg === '--gather') gather = Number(value());
  else if (arg === '--max-streams') options.maxStreams = Number(value());
  else if (arg === '--http1') options.http1 = true;
  else {
    console.error(`https_server: unknown argument ${arg}`);
    process.exit(2);
  }
}
if (!options.cert || !options.key || (options.root === undefined) === (options.backend === undefined)) {
  console.error('usage: node https_server.mjs --cert FILE --key FILE (--root FOLDER | --backend PORT) ' +
                '[--delay-ms MS] [--gather N] [--max-streams N] [--http1]');
  process.exit(2);
}

const kTypes = {
  '.html': 'text/html', '.htm': 'text/html', '.css': 'text/css', '.js': 'application/javascript',
  '.gif': 'image/gif', '.png': 'image/png', '.jpg': 'image/jpeg',
};

const stats = { requests: 0, connections: 0, inFlight: 0, maxInFlight: 0, maxOnOne: 0, protocols: {} };
let trace = [];  // [ms, in flight] at each change since the last reset
let traceStart = null;

function traceInFlight() {
  const now = performance.now();
  if (traceStart === null) traceStart = now;
  trace.push([Math.round((now - traceStart) * 100) / 100, stats.inFlight]);
}
const inFlightOn = new Map();  // connection => answers under way on it
let counted = new WeakSet();  // connections that carried a request since the last reset


function hold(answer) {
  if (gather <= 0) return answer();
  held.push(answer);
  if (held.length >= gather) {
    for (const go of held.splice(0)) go();
    return;
  }
  setTimeout(() => {
    const at = held.indexOf(answer);
    if (at >= 0) held.splice(at, 1)[0]();
  }, kGatherLimitMs);
}

function reportStats(request, response) {
  const body = request.url.includes('trace') ? JSON.stringify(trace) : JSON.stringify({
    requests: stats.requests, connections: stats.connections, max_in_flight: stats.maxInFlight,
    max_in_flight_on_one_connection: stats.maxOnOne, protocols: stats.protocols,
  });
  const gathering = /[?&]gather=(\d+)/.exec(request.url);
  if (gathering) gather = Number(gathering[1]);
  if (request.url.includes('reset')) {
    Object.assign(stats, { requests: 0, connections: 0, maxInFlight: 0, maxOnOne: 0, protocols: {} });
    counted = new WeakSet();
    trace = [];
    traceStart = null;
  }
  response.writeHead(200, { 'content-type': 'application/json', 'cache-control': 'no-store' });
  response.end(body);
}

// Counts the answer from its arrival until it is handed over whole or cut
// (not until the socket has sent it: over HTTP/1.1 the client may already
// be asking again on that connection by then). Returns the end.
function track(request, response) {
  const connection = request.stream ? request.stream.session : request.socket;
  const protocol = request.httpVersion === '2.0' ? 'h2' : 'http/1.1';
  stats.protocols[protocol] = (stats.protocols[protocol] || 0) + 1;
  ++stats.requests;
  if (!counted.has(connection)) {
    counted.add(connection);
    ++stats.connections;
  }
  stats.maxInFlight = Math.max(stats.maxInFlight, ++stats.inFlight);
  traceInFlight();
  const onThis = (inFlightOn.get(connection) || 0) + 1;
  inFlightOn.set(connection, onThis);
  stats.maxOnOne = Math.max(stats.maxOnOne, onThis);
  let ended = false;
  const end = () => {
    if (ended) return;
    ended = true;
    --stats.inFlight;
    traceInFlight();
    const left = inFlightOn.get(connection) - 1;
    if (left > 0) inFlightOn.set(connection, left);
    else inFlightOn.delete(connection);
  };
  response.on('close', end);  // the client went first
  return end;
}

// Ends an answer that cannot be completed so that the client sees a failure.
function cut(response, end) {
  end();
  if (response.stream) response.stream.close(http2.constants.NGHTTP2_INTERNAL_ERROR);
  else response.destroy();
}

const fileCache = new Map();

function serveFile(request, response, end) {
  const wanted = decodeURIComponent(new URL(request.url, 'https://127.0.0.1').pathname);
  let file = path.join(options.root, path.normalize(wanted));
  if (!file.startsWith(options.root)) file = '';
  else if (wanted.endsWith('/')) file = path.join(file, 'index.html');
  let body = fileCache.get(file);
  if (body === undefined && file) {
    try {
      body = fs.readFileSync(file);
      fileCache.set(file, body);
    } catch {
      body = null;
    }
  }
  end();
  if (!body) {
    response.writeHead(404, { 'content-type': 'text/html' });
    return response.end('<h1>404</h1>');
  }
  response.writeHead(200, {
    'content-type': kTypes[path.extname(file).toLowerCase()] || 'application/octet-stream',
    'content-length': body.length,
  });
  response.end(body);
}

// A fresh connection per request: the backend answers each on a thread of
// its own and closes it, whatever its keep-alive rules.
const backendAgent = new http.Agent({ keepAlive: false, maxSockets: Infinity });
const kHopHeaders = new Set(['connection', 'keep-alive', 'transfer-encoding', 'upgrade', 'proxy-connection']);

function passOn(request, response, end) {
  const headers = {};
  for (const [name, value] of Object.entries(request.headers)) {
    if (!name.startsWith(':') && !kHopHeaders.has(name)) headers[name] = value;
  }
  headers.host = `127.0.0.1:${options.backend}`;
  const upstream = http.request({
    host: '127.0.0.1', port: options.backend, method: request.method, path: request.url, headers,
    agent: backendAgent,
  });
  upstream.on('error', () => cut(response, end));
  upstream.on('response', (answer) => {
    const out = {};
    for (const [name, value] of Object.entries(answer.headers)) {
      if (!kHopHeaders.has(name)) out[name] = value;
    }
    response.writeHead(answer.statusCode, out);
    answer.on('data', (chunk) => response.write(chunk));
    answer.on('end', () => {
      end();
      response.end();
    });
    answer.on('close', () => { if (!answer.complete) cut(response, end); });
  });
  upstream.end();
}

function handle(request, response) {
  if (request.url.startsWith('/__stats')) return reportStats(request, response);
  const end = track(request, response);
  const answer = options.root !== undefined ? serveFile : passOn;
  setTimeout(() => hold(() => answer(request, response, end)), options.delayMs);
}

const tls = { cert: options.cert, key: options.key };
const server = options.http1
  ? https.createServer(tls, handle)
  : http2.createSecureServer({ ...tls, allowHTTP1: true, settings: { maxConcurrentStreams: options.maxStreams } }, handle);
server.on('error', (error) => {
  console.error(`https_server: ${error.message}`);
  process.exit(1);
});
server.listen(0, '127.0.0.1', () => {
  console.log(`serving at https://127.0.0.1:${server.address().port}/`);
});
process.on('SIGTERM', () => process.exit(0));
