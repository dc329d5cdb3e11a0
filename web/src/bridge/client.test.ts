import { describe, expect, it, vi } from 'vitest';

import { Bridge } from './client';
import { NativeError, VorselError } from './protocol';
import type { IncomingMessage } from './protocol';
import { SocketTransport, WindowTransport, bridgeSocketUrl } from './transports';
import type { SocketLike } from './transports';

// A host that answers calls from a table, as the desktop window's script handler does.
function fakeWindow(answer: (call: any) => unknown) {
  const sent: any[] = [];
  const w: any = {
    __vorselInbox: [] as IncomingMessage[],
    __vorselDispatch(m: IncomingMessage) {
      w.__vorselInbox.push(m);
    },
    webkit: {
      messageHandlers: {
        vorsel: {
          async postMessage(text: string) {
            const call = JSON.parse(text);
            sent.push(call);
            return JSON.stringify(answer(call));
          },
        },
      },
    },
  };
  return { w, sent };
}

class FakeSocket implements SocketLike {
  readyState = 0;
  sent: any[] = [];
  private listeners = new Map<string, ((e: any) => void)[]>();
  constructor(readonly url: string) {}
  send(data: string) {
    this.sent.push(JSON.parse(data));
  }
  addEventListener(type: string, listener: (e: any) => void) {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }
  fire(type: string, event: any = {}) {
    for (const l of this.listeners.get(type) ?? []) l(event);
  }
  open() {
    this.readyState = 1;
    this.fire('open');
  }
  deliver(message: unknown) {
    this.fire('message', { data: JSON.stringify(message) });
  }
}

function socketBridge(tab = { open: vi.fn(), download: vi.fn() }) {
  let socket!: FakeSocket;
  const transport = new SocketTransport('ws://127.0.0.1:1/bridge', (url) => (socket = new FakeSocket(url)));
  return { bridge: new Bridge(transport, tab), socket, tab };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('window transport', () => {
  it('resolves results and rejects with native texts and engine records', async () => {
    const { w, sent } = fakeWindow((call) => {
      if (call.cmd === 'app.info') return { id: call.id, ok: true, result: { version: '1.0.140' } };
      if (call.cmd === 'open_url') return { id: call.id, ok: false, error: 'only https links' };
      return { id: call.id, ok: false, error: { code: 'VALIDATION_ERROR', message: 'bad', details: [{ path: 'title', rule: 'required' }] } };
    });
    const b = new Bridge(new WindowTransport(w));
    expect(b.kind).toBe('window');
    await expect(b.call('app.info')).resolves.toEqual({ version: '1.0.140' });

    const native = await b.call<never>('open_url', { url: 'http://x' }).catch((e: NativeError) => e);
    expect(native).toBeInstanceOf(NativeError);
    expect(native.message).toBe('only https links');

    const engine = await b.call<never>('tasks.create', {}).catch((e: VorselError) => e);
    expect(engine).toBeInstanceOf(VorselError);
    expect(engine.code).toBe('VALIDATION_ERROR');
    expect(engine.details).toEqual([{ path: 'title', rule: 'required' }]);

    expect(sent.map((c) => c.id)).toEqual([1, 2, 3]);
    expect(sent[1]).toEqual({ id: 2, cmd: 'open_url', args: { url: 'http://x' } });
  });

  it('delivers events queued before it started, then live ones, until unsubscribed', () => {
    const { w } = fakeWindow(() => null);
    w.__vorselDispatch({ event: 'vorsel://quick-open', payload: 'early' });
    const b = new Bridge(new WindowTransport(w));
    expect(w.__vorselInbox).toEqual([]);
    // Nobody listened yet: the first listener of that event still gets it, once.
    const opened: unknown[] = [];
    b.on('vorsel://quick-open', (p) => opened.push(p));
    b.on('vorsel://quick-open', (p) => opened.push(`second ${p}`));
    expect(opened).toEqual(['early']);

    const seen: unknown[] = [];
    const off = b.on('vorsel://text-close', (p) => seen.push(p));
    w.__vorselDispatch({ event: 'vorsel://text-close', payload: { a: 1 } });
    w.__vorselDispatch({ event: 'vorsel://other', payload: 2 });
    off();
    w.__vorselDispatch({ event: 'vorsel://text-close', payload: 3 });
    expect(seen).toEqual([{ a: 1 }]);
  });

  it('sends raw bytes as base64 with their headers', async () => {
    const { w, sent } = fakeWindow((call) => ({ id: call.id, ok: true, result: true }));
    const b = new Bridge(new WindowTransport(w));
    const bytes = new Uint8Array([0, 255, 104, 105]);
    await expect(b.callRaw('save_file', bytes, { 'x-file-name': '%D1%8F.txt' })).resolves.toBe(true);
    expect(sent[0].body).toBe('AP9oaQ==');
    expect(sent[0].headers).toEqual({ 'x-file-name': '%D1%8F.txt' });
  });

  it('refuses to start outside a window', () => {
    expect(() => new WindowTransport({})).toThrow();
  });
});

describe('socket transport', () => {
  it('queues calls until open and matches replies arriving out of order', async () => {
    const { bridge: b, socket } = socketBridge();
    expect(b.kind).toBe('socket');
    const first = b.call('app.info');
    const second = b.call('fit_quick', { height: 30 });
    await flush();
    expect(socket.sent).toEqual([]);
    socket.open();
    expect(socket.sent.map((c) => c.cmd)).toEqual(['app.info', 'fit_quick']);
    socket.deliver({ id: 2, ok: true, result: null });
    socket.deliver({ id: 1, ok: true, result: { window: 'main' } });
    await expect(first).resolves.toEqual({ window: 'main' });
    await expect(second).resolves.toBeNull();
  });

  it('rejects calls in flight when the socket closes, and later calls at once', async () => {
    const { bridge: b, socket } = socketBridge();
    socket.open();
    const pending = b.call('app.info');
    socket.fire('close');
    await expect(pending).rejects.toThrow('bridge closed');
    await expect(b.call('app.info')).rejects.toThrow('bridge closed');
  });

  it('follows tab hints for addresses and downloads', async () => {
    const { bridge: b, socket, tab } = socketBridge();
    socket.open();
    const opened = b.call('open_url', { url: 'https://vorsel.app' });
    socket.deliver({ id: 1, ok: true, result: null, tab: { open: 'https://vorsel.app' } });
    await opened;
    expect(tab.open).toHaveBeenCalledWith('https://vorsel.app');
    const saved = b.callRaw('save_file', new Uint8Array([1]));
    socket.deliver({ id: 2, ok: true, result: true, tab: { download: '/download/ab', name: 'я.csv' } });
    await expect(saved).resolves.toBe(true);
    expect(tab.download).toHaveBeenCalledWith('/download/ab', 'я.csv');
  });

  it('builds the bridge address from the page address', () => {
    expect(bridgeSocketUrl({ protocol: 'http:', host: '127.0.0.1:5000', search: '?quick-add' })).toBe(
      'ws://127.0.0.1:5000/bridge?q=%3Fquick-add',
    );
  });
});

describe('live queries', () => {
  it('delivers the first result and pushes, including one that beats the answer, then unwatches', async () => {
    const { bridge: b, socket } = socketBridge();
    socket.open();
    const results: unknown[] = [];
    const stop = b.watch('tasks.today', { day: '2026-01-01' }, (r) => results.push(r));
    expect(socket.sent[0]).toMatchObject({ cmd: 'query.watch', args: { query: 'tasks.today', params: { day: '2026-01-01' } } });
    socket.deliver({ watch: 'w1', result: ['pushed early'] });
    socket.deliver({ id: 1, ok: true, result: { watchId: 'w1', result: ['first'] } });
    await flush();
    socket.deliver({ watch: 'w1', result: ['second'] });
    socket.deliver({ watch: 'w2', result: ['not mine'] });
    expect(results).toEqual([['first'], ['pushed early'], ['second']]);
    stop();
    expect(socket.sent[1]).toMatchObject({ cmd: 'query.unwatch', args: { watchId: 'w1' } });
    socket.deliver({ watch: 'w1', result: ['after stop'] });
    expect(results).toHaveLength(3);
  });

  it('unwatches a subscription ended before its answer came', async () => {
    const { bridge: b, socket } = socketBridge();
    socket.open();
    const results: unknown[] = [];
    const stop = b.watch('q', {}, (r) => results.push(r));
    stop();
    socket.deliver({ id: 1, ok: true, result: { watchId: 'w9', result: 1 } });
    await flush();
    expect(results).toEqual([]);
    expect(socket.sent[1]).toMatchObject({ cmd: 'query.unwatch', args: { watchId: 'w9' } });
  });
});
