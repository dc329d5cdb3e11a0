// The two ways a page reaches the host.
//
// Inside a desktop window the host registers a script message handler "vorsel": postMessage takes
// the call as JSON text and resolves with the reply's JSON text; events arrive through
// window.__vorselDispatch, which the host defines before any page script runs and which queues
// events in window.__vorselInbox until the client takes over.
//
// In browser mode the page talks over a WebSocket to the same host that served it; the page's query
// goes along so the host can label the tab like a window.

import type { IncomingMessage } from './protocol';

export interface Transport {
  readonly kind: 'window' | 'socket';
  // Sends one call. A transport whose replies come back as the send's result resolves with them.
  send(text: string): Promise<IncomingMessage | undefined>;
  // Every message that is not the direct result of a send.
  listen(handler: (message: IncomingMessage) => void): void;
  // Calls in flight are rejected with this once the transport is gone for good.
  onClose(handler: (reason: Error) => void): void;
}

interface ScriptHandler {
  postMessage(text: string): Promise<unknown>;
}

interface HostWindow {
  webkit?: { messageHandlers?: { vorsel?: ScriptHandler } };
  __vorselDispatch?: (message: IncomingMessage) => void;
  __vorselInbox?: IncomingMessage[];
}

export function windowHandler(w: unknown = globalThis): ScriptHandler | undefined {
  return (w as HostWindow).webkit?.messageHandlers?.vorsel;
}

export class WindowTransport implements Transport {
  readonly kind = 'window' as const;
  private readonly handler: ScriptHandler;
  private readonly host: HostWindow;

  constructor(w: unknown = globalThis) {
    const handler = windowHandler(w);
    if (!handler) throw new Error('not inside a Vorsel window');
    this.handler = handler;
    this.host = w as HostWindow;
  }

  async send(text: string): Promise<IncomingMessage | undefined> {
    const reply = await this.handler.postMessage(text);
    return (typeof reply === 'string' ? JSON.parse(reply) : reply) as IncomingMessage;
  }

  listen(handler: (message: IncomingMessage) => void): void {
    const early = this.host.__vorselInbox ?? [];
    this.host.__vorselInbox = [];
    this.host.__vorselDispatch = handler;
    for (const message of early) handler(message);
  }

  onClose(): void {
    // A window's handler lives as long as the page.
  }
}

// The subset of the WebSocket interface the socket transport uses, so tests can hand in their own.
export interface SocketLike {
  readyState: number;
  send(data: string): void;
  addEventListener(type: 'open' | 'close' | 'error' | 'message', listener: (event: any) => void): void;
}

export type SocketFactory = (url: string) => SocketLike;

export function bridgeSocketUrl(location: { protocol: string; host: string; search: string }): string {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${location.host}/bridge?q=${encodeURIComponent(location.search)}`;
}

export class SocketTransport implements Transport {
  readonly kind = 'socket' as const;
  private readonly socket: SocketLike;
  private readonly waiting: string[] = [];
  private handler: (message: IncomingMessage) => void = () => {};
  private closeHandlers: ((reason: Error) => void)[] = [];
  private closed = false;

  constructor(url: string, factory: SocketFactory = (u) => new WebSocket(u)) {
    this.socket = factory(url);
    this.socket.addEventListener('open', () => {
      for (const text of this.waiting.splice(0)) this.socket.send(text);
    });
    this.socket.addEventListener('message', (event: { data: unknown }) => {
      if (typeof event.data !== 'string') return;
      let message: IncomingMessage;
      try {
        message = JSON.parse(event.data) as IncomingMessage;
      } catch {
        return;
      }
      this.handler(message);
    });
    const close = () => {
      if (this.closed) return;
      this.closed = true;
      const reason = new Error('bridge closed');
      for (const h of this.closeHandlers) h(reason);
    };
    this.socket.addEventListener('close', close);
    this.socket.addEventListener('error', close);
  }

  async send(text: string): Promise<undefined> {
    if (this.closed) throw new Error('bridge closed');
    if (this.socket.readyState === 1) this.socket.send(text);
    else this.waiting.push(text);
    return undefined;
  }

  listen(handler: (message: IncomingMessage) => void): void {
    this.handler = handler;
  }

  onClose(handler: (reason: Error) => void): void {
    this.closeHandlers.push(handler);
  }
}
