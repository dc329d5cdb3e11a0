// The bridge's messages, the same on both transports.
//
//   call   {id, cmd, args, body?, headers?}   body: base64 of a raw-byte command's bytes
//   reply  {id, ok: true, result, tab?} | {id, ok: false, error}
//   event  {event, payload}
//   push   {watch, result}                    a live query's new result

export interface CallMessage {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
  body?: string;
  headers?: Record<string, string>;
}

// What a browser tab does itself for a command that acts on the desktop.
export interface TabHint {
  open?: string;
  download?: string;
  name?: string;
}

export type ReplyMessage =
  | { id: number; ok: true; result: unknown; tab?: TabHint }
  | { id: number; ok: false; error: unknown };

export interface EventMessage {
  event: string;
  payload: unknown;
}

export interface PushMessage {
  watch: string;
  result: unknown;
}

export type IncomingMessage = ReplyMessage | EventMessage | PushMessage;

// One offending field of a rejected engine call.
export interface ErrorDetail {
  path: string;
  rule: string;
}

// An engine call's failure: the error record {code, message, details?}.
export class VorselError extends Error {
  readonly code: string;
  readonly details?: ErrorDetail[];
  constructor(code: string, message: string, details?: ErrorDetail[]) {
    super(message);
    this.name = 'VorselError';
    this.code = code;
    if (details) this.details = details;
  }
}

// A native command's failure: its fixed text ("only https links", "unknown window", ...) or the
// system's own error text.
export class NativeError extends Error {
  constructor(text: string) {
    super(text);
    this.name = 'NativeError';
  }
}

export function errorFromReply(error: unknown): Error {
  if (typeof error === 'string') return new NativeError(error);
  if (error && typeof error === 'object') {
    const record = error as { code?: unknown; message?: unknown; details?: unknown };
    const code = typeof record.code === 'string' ? record.code : 'INTERNAL';
    const message = typeof record.message === 'string' ? record.message : '';
    const details = Array.isArray(record.details) ? (record.details as ErrorDetail[]) : undefined;
    return new VorselError(code, message, details);
  }
  return new VorselError('INTERNAL', String(error));
}

export function toBase64(bytes: Uint8Array): string {
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(binary);
}
