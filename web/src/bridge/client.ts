// The typed client every page uses to reach the host: native commands and engine calls, events,
// and live queries. The same on both transports.

import { errorFromReply, toBase64 } from './protocol';
import { share } from './share';
import type { CallMessage, IncomingMessage, ReplyMessage, TabHint } from './protocol';
import { SocketTransport, WindowTransport, bridgeSocketUrl, windowHandler } from './transports';
import type { Transport } from './transports';

export type EventHandler = (payload: unknown) => void;
export type Unsubscribe = () => void;

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

// What a tab does for a command that acts on the desktop (browser mode only).
export interface TabActions {
  open(url: string): void;
  download(href: string, name: string): void;
}

const browserTabActions: TabActions = {
  open(url) {
    window.open(url, '_blank', 'noopener,noreferrer');
  },
  download(href, name) {
    const a = document.createElement('a');
    a.href = href;
    a.download = name;
    a.rel = 'noopener';
    document.body.appendChild(a);
    a.click();
    a.remove();
  },
};

export class Bridge {
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly listeners = new Map<string, Set<EventHandler>>();
  private readonly watches = new Map<string, (result: unknown) => void>();
  // Pushes that arrived before their watch id was known.
  private readonly earlyPushes = new Map<string, unknown>();
  // Events that came while nobody listened for them (a window's first "vorsel://quick-open" arrives
  // while its page is still starting); the first listener of that event gets them.
  private readonly unheard: { event: string; payload: unknown }[] = [];

  constructor(
    private readonly transport: Transport,
    private readonly tab: TabActions = browserTabActions,
  ) {
    transport.listen((message) => this.receive(message));
    transport.onClose((reason) => {
      for (const p of this.pending.values()) p.reject(reason);
      this.pending.clear();
    });
  }

  // 'window' inside the desktop program, 'socket' in browser mode.
  get kind(): Transport['kind'] {
    return this.transport.kind;
  }

  // Runs a native command (`fit_quick`) or an engine call (`app.info`). Rejects with NativeError
  // for a native command's error text and VorselError for an engine call's error record.
  call<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.send<T>({ id: this.nextId++, cmd, args });
  }

  // A command that takes raw bytes (`save_file`), with its request headers.
  callRaw<T = unknown>(cmd: string, bytes: Uint8Array, headers: Record<string, string> = {}): Promise<T> {
    return this.send<T>({ id: this.nextId++, cmd, args: {}, body: toBase64(bytes), headers });
  }

  // Listens for a host event or an event of another window ("vorsel://quick-open").
  on(event: string, handler: EventHandler): Unsubscribe {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    const kept = this.unheard.filter((e) => e.event === event);
    if (kept.length > 0) {
      this.unheard.splice(0, this.unheard.length, ...this.unheard.filter((e) => e.event !== event));
      for (const e of kept) handler(e.payload);
    }
    return () => {
      set!.delete(handler);
    };
  }

  // Sends an event to every window with `label`.
  emitTo(label: string, event: string, payload: unknown = null): Promise<null> {
    return this.call<null>('emit_to', { label, event, payload });
  }

  // Subscribes to a live query of the engine: `onResult` gets the first result and every later one
  // that differs, keeping the parts of the one before that did not change (see share). The
  // returned function ends the subscription.
  watch<T = unknown>(query: string, params: Record<string, unknown>, onResult: (result: T) => void): Unsubscribe {
    let id: string | undefined;
    let ended = false;
    let last: unknown;
    const deliver = (result: unknown) => {
      last = share(last, result);
      onResult(last as T);
    };
    this.call<{ watchId: string; result?: T }>('query.watch', { query, params }).then(
      (answer) => {
        if (ended) {
          void this.call('query.unwatch', { watchId: answer.watchId }).catch(() => {});
          return;
        }
        id = answer.watchId;
        this.watches.set(id, deliver);
        if ('result' in answer) deliver(answer.result);
        if (this.earlyPushes.has(id)) {
          const early = this.earlyPushes.get(id);
          this.earlyPushes.delete(id);
          deliver(early);
        }
      },
      (error) => console.error('[bridge] query.watch', query, error),
    );
    return () => {
      ended = true;
      if (id === undefined) return;
      this.watches.delete(id);
      void this.call('query.unwatch', { watchId: id }).catch(() => {});
    };
  }

  private async send<T>(message: CallMessage): Promise<T> {
    const result = new Promise<T>((resolve, reject) => {
      this.pending.set(message.id, { resolve: resolve as (v: unknown) => void, reject });
    });
    try {
      const direct = await this.transport.send(JSON.stringify(message));
      if (direct) this.receive(direct);
    } catch (error) {
      const p = this.pending.get(message.id);
      this.pending.delete(message.id);
      p?.reject(error);
    }
    return result;
  }

  private receive(message: IncomingMessage): void {
    if ('id' in message) return this.settle(message);
    if ('event' in message) {
      const handlers = [...(this.listeners.get(message.event) ?? [])];
      if (handlers.length === 0) {
        this.unheard.push({ event: message.event, payload: message.payload });
        if (this.unheard.length > 32) this.unheard.shift();
        return;
      }
      for (const handler of handlers) {
        try {
          handler(message.payload);
        } catch (error) {
          console.error('[bridge] event handler', message.event, error);
        }
      }
      return;
    }
    if ('watch' in message) {
      const handler = this.watches.get(message.watch);
      if (handler) handler(message.result);
      else this.earlyPushes.set(message.watch, message.result);
    }
  }

  private settle(reply: ReplyMessage): void {
    const p = this.pending.get(reply.id);
    if (!p) return;
    this.pending.delete(reply.id);
    if (reply.ok) {
      if (reply.tab) this.followTabHint(reply.tab);
      p.resolve(reply.result);
    } else {
      p.reject(errorFromReply(reply.error));
    }
  }

  private followTabHint(hint: TabHint): void {
    if (hint.open) this.tab.open(hint.open);
    if (hint.download) this.tab.download(hint.download, hint.name ?? 'file');
  }
}

// True when the page runs inside the desktop program's window.
export function insideHost(w: unknown = globalThis): boolean {
  return windowHandler(w) !== undefined;
}

let shared: Bridge | undefined;

// The page's one bridge: the window transport inside the desktop program, else the socket to the
// host that served the page.
export function bridge(): Bridge {
  if (!shared) {
    shared = insideHost() ? new Bridge(new WindowTransport()) : new Bridge(new SocketTransport(bridgeSocketUrl(location)));
  }
  return shared;
}
