// What every browser test of the service needs: the service on a free port
// with its own home, a page of another origin that frames the bridging page,
// headless Chromium, and a clean stop that also reports how the service ended.
//   runBrowserTest({ name, serverPath, homePrefix, env, prepareHome, pageHtml, pagePath, timeLimit }, body)
// prepareHome(home), when given, fills the service's home before it starts;
// pageHtml(service, url) gives the embedding page (HTML text) or any file of
// its origin ({ type, body }, or null for 404); pagePath(service) is the
// first page's path and query (default /shop.html); timeLimit the seconds the
// whole test may take (90); body({ check, browser, page, bridge, service,
// pageOrigin, home, control }) runs once the bridging page has loaded, where
// control.stop() stops the service (giving its exit status) and
// control.start() starts it again at the same port with the same home.
// framingPage(service) is an embedding page that posts requests to the
// bridge and keeps its replies; asker(page, ...) asks one request through it.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import tls from 'node:tls';
import { chromium } from 'playwright-core';

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function tlsReady(port) {
  return new Promise((resolve) => {
    const socket = tls.connect({ host: '127.0.0.1', port, rejectUnauthorized: false }, () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

export function runBrowserTest({ name, serverPath, homePrefix, env = {}, prepareHome, pageHtml,
  pagePath = () => '/shop.html', timeLimit = 90 }, body) {
  const chromiumPath = process.env.QUELLON_CHROMIUM || '/usr/bin/chromium';
  const deadline = setTimeout(() => finish(`time limit of ${timeLimit} s reached`), timeLimit * 1000);
  const temps = [];
  let server = null;
  let browser = null;
  let pageServer = null;
  let failures = 0;

  function check(ok, what, detail) {
    if (ok) {
      console.log(`ok: ${what}`);
    } else {
      failures += 1;
      console.log(`FAILED: ${what}${detail === undefined ? '' : `\n  got: ${detail}`}`);
    }
  }

  // Starts the service at `port` with `home`; null when it did not come up.
  async function spawnService(port, home) {
    // The service keeps its default handshake and idle deadlines, as a real
    // page meets it: a browser resends a request whose reused connection
    // closed without an answer, so a page must not depend on longer ones.
    const child = spawn(serverPath, [], {
      env: {
        ...process.env,
        QUELLON_HOME: home,
        QUELLON_LISTEN: `127.0.0.1:${port}`,
        ...env,
      },
      stdio: ['ignore', 'inherit', 'inherit'],
    });
    const until = Date.now() + 30000;
    while (Date.now() < until && child.exitCode === null) {
      if (await tlsReady(port)) return child;
      await new Promise((r) => setTimeout(r, 50));
    }
    if (child.exitCode === null) child.kill('SIGKILL');
    return null;
  }

  async function startService() {
    for (let attempt = 0; attempt < 4; attempt += 1) {
      const port = await freePort();
      const home = fs.mkdtempSync(path.join(os.tmpdir(), homePrefix));
      temps.push(home);
      if (prepareHome) prepareHome(home);
      const child = await spawnService(port, home);
      if (child) return { child, port, home };
    }
    throw new Error('the service did not start');
  }

  // Stops the service (SIGTERM) and gives its exit status.
  async function stopService() {
    if (!server) return 0;
    if (server.exitCode !== null || server.signalCode !== null) return server.exitCode ?? server.signalCode;
    const exited = new Promise((resolve) => server.once('exit', (code) => resolve(code)));
    server.kill('SIGTERM');
    return exited;
  }

  async function cleanup() {
    clearTimeout(deadline);
    if (browser) await browser.close().catch(() => {});
    if (pageServer) pageServer.close();
    const status = await stopService();
    for (const dir of temps) fs.rmSync(dir, { recursive: true, force: true });
    return status;
  }

  async function finish(why) {
    if (why) {
      failures += 1;
      console.log(`FAILED: ${why}`);
    }
    const status = await cleanup();
    if (status !== 0) {
      failures += 1;
      console.log(`FAILED: the service ended with status ${status} after SIGTERM`);
    }
    console.log(failures ? `${name}: ${failures} failure(s)` : `${name}: all passed`);
    process.exit(failures ? 1 : 0);
  }

  // The bridging page has loaded once its own text is there, not merely its frame.
  async function bridgeFrame(page, service) {
    const until = Date.now() + 20000;
    while (Date.now() < until) {
      const f = page.frames().find((x) => x.url().startsWith(service));
      if (f) {
        const text = await f.evaluate(() => document.body && document.body.textContent).catch(() => '');
        if (text && text.includes('page for quellon')) return f;
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    return null;
  }

  async function main() {
    if (!serverPath) throw new Error(`usage: node ${path.basename(process.argv[1])} <TavroLocalServer>`);
    const started = await startService();
    server = started.child;
    const service = `https://127.0.0.1:${started.port}`;
    pageServer = http.createServer((req, res) => {
      const file = pageHtml(service, req.url);
      if (file === null) {
        res.writeHead(404);
        res.end();
        return;
      }
      const { type, body: text } = typeof file === 'string' ? { type: 'text/html; charset=utf-8', body: file } : file;
      res.writeHead(200, { 'Content-Type': type });
      res.end(text);
    });
    await new Promise((resolve) => pageServer.listen(0, '127.0.0.1', resolve));
    const pageOrigin = `http://127.0.0.1:${pageServer.address().port}`;
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quellon-chromium-'));
    temps.push(profile);
    browser = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumPath,
      headless: true,
      ignoreHTTPSErrors: true,
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--ignore-certificate-errors'],
    });
    const page = browser.pages()[0] || (await browser.newPage());
    await page.goto(`${pageOrigin}${pagePath(service)}`);
    const bridge = await bridgeFrame(page, service);
    check(bridge !== null, 'the bridging page loads in a frame of another origin');
    if (!bridge) return;
    // Stops the service, or starts it again at its port with its home, for a
    // test of a page that meets a service which is gone or back.
    const control = {
      stop: stopService,
      start: async () => {
        server = await spawnService(started.port, started.home);
        if (!server) throw new Error('the service did not start again');
      },
    };
    await body({ check, browser, page, bridge, service, pageOrigin, home: started.home, control });
  }

  main()
    .catch((e) => {
      failures += 1;
      console.log(`FAILED: ${e && e.stack ? e.stack : e}`);
    })
    .then(() => finish());
}

// A page that frames the bridging page, posts requests to it through
// window.ask and keeps every reply, in order, in window.replies.
export function framingPage(service) {
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><title>shop</title></head><body>
<iframe id="bridge" src="${service}/"></iframe>
<script>
window.replies = [];
window.addEventListener('message', function (e) { window.replies.push(e.data); });
window.ask = function (request) {
  document.getElementById('bridge').contentWindow.postMessage(JSON.stringify(request), '${service}');
};
</script></body></html>`;
}

// ask(operation, extra, manager) on a framingPage: posts one request with the
// next message number and waits for its reply; gives { data, reply (parsed,
// or null), number }.
export function asker(page, { sessionID, firstNumber = 100, timeout = 20000 }) {
  let number = firstNumber;
  return async (operation, extra = {}, manager = 'vxsign') => {
    number += 1;
    const before = await page.evaluate(() => window.replies.length);
    await page.evaluate((r) => window.ask(r), { messageNumber: number, sessionID, operation, manager, ...extra });
    await page.waitForFunction((n) => window.replies.length > n, before, { timeout });
    const data = await page.evaluate((n) => window.replies[n], before);
    try { return { data, reply: JSON.parse(data), number }; } catch (e) { return { data, reply: null, number }; }
  };
}
