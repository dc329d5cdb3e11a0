import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Bridge } from '../bridge';
import { I18nContext, makeI18n } from '../frame/i18n';
import { answerQuickCreate } from './link';
import { QuickWindow } from './QuickWindow';

// A bridge with the host's side played by the test: every command is recorded, events sent to the
// window reach its listeners, and the parser calls a line without letters title-less.
function fakeBridge(stored: Record<string, string> = {}) {
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const sent: { cmd: string; args: Record<string, unknown> }[] = [];
  const fake = {
    kind: 'window',
    call: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
      sent.push({ cmd, args });
      if (cmd === 'quickWindow.parse') {
        const text = String(args.text);
        return { title: /\p{L}/u.test(text) ? text.replace(/!+/g, '').trim() : '', chips: text.includes('!') ? [{ kind: 'priority', label: '!!!' }] : [] };
      }
      if (cmd === 'quickWindow.context') return { count: 1, projects: [{ id: 'p2', name: 'Work', color: null }] };
      if (cmd === 'quickAdd.choices') return { times: [], durations: [], reminders: [], priorities: [1, 2, 3, 0].map((p) => ({ priority: p, label: `P${p}` })) };
      if (cmd === 'storage.get') return stored[String(args.key)] ?? null;
      if (cmd === 'storage.set') stored[String(args.key)] = String(args.value);
      return null;
    }),
    on: (event: string, handler: (p: unknown) => void) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    },
    emitTo: (label: string, event: string, payload: unknown = null) => fake.call('emit_to', { label, event, payload }),
  };
  const hear = (event: string, payload: unknown = null) => listeners.get(event)?.forEach((h) => h(payload));
  const emitted = (event: string) => sent.filter((s) => s.cmd === 'emit_to' && s.args.event === event).map((s) => s.args.payload);
  const count = (cmd: string) => sent.filter((s) => s.cmd === cmd).length;
  return { bridge: fake as unknown as Bridge, hear, emitted, count, stored };
}

describe('the quick-add window', () => {
  const root = document.createElement('div');
  const flush = () => vi.advanceTimersByTimeAsync(0);
  const entry = () => root.querySelector<HTMLInputElement>('[data-testid="quick-entry"]')!;
  const status = () => root.querySelector('[data-testid="quick-window"]')!.getAttribute('data-status');
  const statusText = () => root.querySelector('[data-testid="quick-status"]')!.textContent;
  const type = async (text: string) => {
    entry().value = text;
    entry().dispatchEvent(new Event('input', { bubbles: true }));
    await flush();
  };
  const press = async (key: string) => {
    entry().dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    await flush();
  };
  const mount = async (host: ReturnType<typeof fakeBridge>) => {
    render(
      <I18nContext.Provider value={makeI18n('en')}>
        <QuickWindow bridge={host.bridge} hosted />
      </I18nContext.Provider>,
      root,
    );
    await flush();
  };

  beforeEach(() => {
    vi.useFakeTimers();
    document.body.append(root);
  });
  afterEach(() => {
    render(null, root);
    vi.useRealTimers();
  });

  it('asks for its context at mount and on every summon, which clears the entry', async () => {
    const host = fakeBridge();
    await mount(host);
    expect(host.emitted('vorsel://quick-context-request')).toHaveLength(1);
    await type('buy milk');
    host.hear('vorsel://quick-open');
    await flush();
    expect(entry().value).toBe('');
    expect(host.emitted('vorsel://quick-context-request')).toHaveLength(2);
  });

  it.each([[''], ['   '], ['!!']])('sends nothing for the line %j', async (line) => {
    const host = fakeBridge();
    await mount(host);
    await type(line);
    await press('Enter');
    expect(host.emitted('vorsel://quick-create')).toHaveLength(0);
    expect(status()).toBe('idle');
  });

  it('sends the choices made in the form under the entry with the line, and forgets them once it is added', async () => {
    const host = fakeBridge();
    await mount(host);
    host.hear('vorsel://quick-context', { entities: [] });
    await flush();
    await type('report');
    const select = (label: string) => root.querySelector<HTMLSelectElement>(`select[aria-label="${label}"]`)!;
    const choose = async (label: string, value: string) => {
      select(label).value = value;
      select(label).dispatchEvent(new Event('change', { bubbles: true }));
      await flush();
    };
    expect([...select('Project').options].map((o) => o.textContent)).toContain('Work');
    await choose('Project', 'p2');
    await choose('Priority', '1');
    await press('Enter');
    expect(host.emitted('vorsel://quick-create')).toEqual([{ text: 'report', overrides: { projectId: 'p2', priority: 1 } }]);
    host.hear('vorsel://quick-done', { ok: true });
    await flush();
    expect(select('Project').value).toBe('');
  });

  it('sends the line, shows Added on the answer and hides 450 ms later', async () => {
    const host = fakeBridge();
    await mount(host);
    await type('call John !!');
    expect(statusText()).toContain('!!!');
    await press('Enter');
    expect(host.emitted('vorsel://quick-create')).toEqual([{ text: 'call John !!', overrides: {} }]);
    expect(status()).toBe('sending');
    // A second Enter while the first is in flight sends nothing more.
    await press('Enter');
    expect(host.emitted('vorsel://quick-create')).toHaveLength(1);
    host.hear('vorsel://quick-done', { ok: true });
    await flush();
    expect(status()).toBe('added');
    expect(statusText()).toBe('✓ Added');
    expect(entry().value).toBe('');
    await vi.advanceTimersByTimeAsync(449);
    expect(host.count('hide_quick')).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.count('hide_quick')).toBe(1);
  });

  it('without an answer says after 1.5 s to sign in, keeping the text; a refusal changes nothing sooner', async () => {
    const host = fakeBridge();
    await mount(host);
    await type('pay rent');
    await press('Enter');
    host.hear('vorsel://quick-done', { ok: false });
    await vi.advanceTimersByTimeAsync(1499);
    expect(status()).toBe('sending');
    await vi.advanceTimersByTimeAsync(1);
    expect(status()).toBe('signin');
    expect(statusText()).toBe('Open Vorsel and sign in — then tasks can be added from here');
    expect(entry().value).toBe('pay rent');
    await type('pay rent now');
    expect(status()).toBe('idle');
  });

  it('pinned, stays open after an add and takes the next task; unpinned, hides when it loses focus', async () => {
    const host = fakeBridge({ 'vorsel:quickPinned': '1' });
    await mount(host);
    dispatchEvent(new Event('blur'));
    expect(host.count('hide_quick')).toBe(0);
    for (const line of ['first', 'second']) {
      await type(line);
      await press('Enter');
      host.hear('vorsel://quick-done', { ok: true });
      await vi.advanceTimersByTimeAsync(450);
      expect(status()).toBe('idle');
    }
    expect(host.emitted('vorsel://quick-create').map((p) => (p as { text: string }).text)).toEqual(['first', 'second']);
    expect(host.count('hide_quick')).toBe(0);

    root.querySelector<HTMLButtonElement>('[data-testid="quick-pin"]')!.click();
    await flush();
    expect(host.stored['vorsel:quickPinned']).toBe('0');
    dispatchEvent(new Event('blur'));
    expect(host.count('hide_quick')).toBe(1);
  });
});

describe('the main window answering a quick create', () => {
  it.each([
    ['a created task', { id: 't1' }, true],
    ['a refusal', { error: 'Type a title' }, false],
    ['a failed call', new Error('no account'), false],
  ])('answers %s with ok %s', async (_name, answer, ok) => {
    const emitTo = vi.fn(async () => null);
    const call = vi.fn(async () => {
      if (answer instanceof Error) throw answer;
      return answer;
    });
    await answerQuickCreate({ call, emitTo } as unknown as Bridge, { text: 'tomorrow call', overrides: { priority: 1 } });
    expect(call).toHaveBeenCalledWith('quickAdd.create', { text: 'tomorrow call', place: {}, overrides: { priority: 1 } });
    expect(emitTo).toHaveBeenCalledWith('quick', 'vorsel://quick-done', { ok });
  });
});
