// Printing a page the engine wrote: it goes into a hidden frame, which is focused and printed a
// moment later (the frame needs that long to lay the page out) and removed after a minute, long
// after the print dialog has taken what it needs.
export const printDelayMs = 300;
export const removeAfterMs = 60_000;

export function printHtml(html: string, doc: Document = document): HTMLIFrameElement {
  const frame = doc.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  frame.dataset.printFrame = '';
  Object.assign(frame.style, { position: 'fixed', right: '0', bottom: '0', width: '0', height: '0', border: '0', visibility: 'hidden' });
  frame.srcdoc = html;
  doc.body.appendChild(frame);
  setTimeout(() => {
    const view = frame.contentWindow;
    if (!view) return;
    view.focus();
    view.print();
  }, printDelayMs);
  setTimeout(() => frame.remove(), removeAfterMs);
  return frame;
}
