// Runs the built page in real Chromium, served from dist/ over HTTP, with a scripted stand-in for
// the desktop shell injected before the page's own script. The stand-in lives only here.
import { createServer, type Server } from 'node:http';
import { existsSync, mkdirSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, vi } from 'vitest';

// Chromium on a busy machine can take seconds for a page; a test waits for what it needs.
vi.setConfig({ testTimeout: 30_000, hookTimeout: 30_000 });

const distDir = fileURLToPath(new URL('../../../dist/', import.meta.url));
export const screenshotDir = fileURLToPath(new URL('../../test-results/', import.meta.url));
export const fixtureDir = fileURLToPath(new URL('../fixtures/', import.meta.url));

const contentTypes: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

function serveDist(): Promise<Server> {
  const server = createServer(async (request, response) => {
    const path = new URL(request.url ?? '/', 'http://localhost').pathname;
    const file = normalize(join(distDir, path === '/' ? 'index.html' : path));
    try {
      if (!file.startsWith(resolve(distDir))) throw new Error('outside dist');
      const body = await readFile(file);
      response.writeHead(200, { 'Content-Type': contentTypes[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

export interface PageSession {
  browser: Browser;
  url: string;
  // Pages opened by the current test.
  pages: Page[];
  close(): Promise<void>;
}

// One browser and one server per test file; each test opens its own pages, closed after it.
export function useSession(): () => PageSession {
  let session: PageSession | undefined;
  beforeAll(async () => {
    session = await startSession();
  });
  afterEach(async () => {
    const pages = session?.pages.splice(0) ?? [];
    await Promise.all(pages.map((page) => page.close()));
  });
  afterAll(async () => {
    await session?.close();
  });
  return () => {
    if (!session) throw new Error('the browser session has not started');
    return session;
  };
}

async function startSession(): Promise<PageSession> {
  if (!existsSync(join(distDir, 'index.html'))) throw new Error(`no built page in ${distDir}: run "npm run build" first`);
  const server = await serveDist();
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  const { port } = server.address() as AddressInfo;
  return {
    browser,
    url: `http://127.0.0.1:${port}/`,
    pages: [],
    close: async () => {
      await browser.close();
      await new Promise((done) => server.close(done));
    },
  };
}

// What a scripted command call answers: a JSON result, or a failure text.
export type Reply = { ok: unknown } | { fail: string };

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

// The stand-in for the shell's script-message bridge. A command's call waits until the test gives
// its reply (replies may also be queued ahead); event subscriptions are answered at once.
function installShellStandIn(): void {
  type Waiter = { resolve: (text: string) => void; reject: (error: Error) => void };
  type Scripted = { ok: unknown } | { fail: string };
  const queued = new Map<string, Scripted[]>();
  const waiting = new Map<string, Waiter[]>();
  const calls: { cmd: string; args: unknown }[] = [];
  const listOf = <T>(map: Map<string, T[]>, key: string): T[] => {
    if (!map.has(key)) map.set(key, []);
    return map.get(key)!;
  };
  const settle = (waiter: Waiter, reply: Scripted): void => {
    if ('fail' in reply) waiter.reject(new Error(reply.fail));
    else waiter.resolve(JSON.stringify(reply.ok));
  };
  (window as unknown as Record<string, unknown>).__standIn = {
    calls,
    reply(cmd: string, reply: Scripted) {
      const waiter = waiting.get(cmd)?.shift();
      if (waiter) settle(waiter, reply);
      else listOf(queued, cmd).push(reply);
    },
  };
  (window as unknown as Record<string, unknown>).webkit = {
    messageHandlers: {
      morvelan: {
        postMessage(text: string) {
          const { cmd, args } = JSON.parse(text) as { cmd: string; args: unknown };
          calls.push({ cmd, args });
          if (cmd === 'event|listen' || cmd === 'event|unlisten') return Promise.resolve('null');
          return new Promise<string>((resolve, reject) => {
            const waiter = { resolve, reject };
            const reply = queued.get(cmd)?.shift();
            if (reply) settle(waiter, reply);
            else listOf(waiting, cmd).push(waiter);
          });
        },
      },
    },
  };
}

export class Shell {
  constructor(readonly page: Page) {}

  reply(cmd: string, reply: Reply): Promise<void> {
    return this.page.evaluate(([c, r]) => (window as any).__standIn.reply(c, r), [cmd, reply] as const);
  }

  calls(cmd?: string): Promise<Call[]> {
    return this.page.evaluate(
      (c) => ((window as any).__standIn.calls as Call[]).filter((call) => c === null || call.cmd === c),
      cmd ?? null,
    );
  }

  async waitForCalls(cmd: string, count = 1): Promise<Call[]> {
    await this.page.waitForFunction(
      ([c, n]) => (window as any).__standIn.calls.filter((call: Call) => call.cmd === c).length >= n,
      [cmd, count] as const,
      { polling: 10 },
    );
    return this.calls(cmd);
  }

  // A native drag-and-drop notification, as the shell delivers it.
  async dragDrop(type: 'enter' | 'over' | 'drop' | 'leave', paths?: string[]): Promise<void> {
    await this.waitForCalls('event|listen');
    await this.page.evaluate(
      ([t, p]) => (window as any).__morvelanShell.emit('drag-drop', p === null ? { type: t } : { type: t, paths: p }),
      [type, paths ?? null] as const,
    );
  }
}

export interface OpenOptions {
  inShell?: boolean;
}

export async function openPage(session: PageSession, { inShell = true }: OpenOptions = {}): Promise<{ page: Page; shell: Shell; console: string[] }> {
  const page = await session.browser.newPage({ viewport: { width: 960, height: 760 } });
  session.pages.push(page);
  page.setDefaultTimeout(10_000);
  const messages: string[] = [];
  page.on('console', (message) => messages.push(message.text()));
  page.on('pageerror', (error) => messages.push(`pageerror: ${error.message}`));
  if (inShell) await page.addInitScript(installShellStandIn);
  await page.goto(session.url);
  await page.locator('.app-header').waitFor();
  return { page, shell: new Shell(page), console: messages };
}

export async function screenshot(page: Page, name: string): Promise<void> {
  mkdirSync(screenshotDir, { recursive: true });
  await page.screenshot({ path: join(screenshotDir, `${name}.png`), fullPage: true });
}
