export { Bridge, bridge, insideHost } from './client';
export type { EventHandler, TabActions, Unsubscribe } from './client';
export { NativeError, VorselError } from './protocol';
export type { ErrorDetail } from './protocol';
export { SocketTransport, WindowTransport, bridgeSocketUrl } from './transports';
export type { SocketFactory, SocketLike, Transport } from './transports';
export { commands } from './commands';
export { engine } from './engine';
export type * from './engine';
