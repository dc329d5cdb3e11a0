// The boot page's guard, run before any bundle: uncaught errors and unhandled rejections are
// reported to the service (at most five per page load), and a window still blank after twelve
// seconds shows what went wrong and a way to reload.
(function () {
  'use strict';
  var maxReports = 5;
  var sent = 0;
  var messages = [];

  function send(message, stack) {
    if (sent >= maxReports) return;
    sent += 1;
    try {
      var body = JSON.stringify({ message: message, stack: stack || '', url: location.pathname });
      var queued = false;
      try {
        queued = !!(navigator.sendBeacon && navigator.sendBeacon('/api/v1/client-error', new Blob([body], { type: 'application/json' })));
      } catch (e) {
        queued = false;
      }
      if (!queued && typeof fetch === 'function') {
        fetch('/api/v1/client-error', {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: body,
          keepalive: true,
        }).catch(function () {});
      }
    } catch (e) {
      // Reporting must never break the page.
    }
  }

  function text(value) {
    if (value && typeof value.message === 'string') return value.message;
    try {
      return String(value);
    } catch (e) {
      return 'unknown';
    }
  }

  window.addEventListener('error', function (event) {
    var message = 'web: ' + (event.message || text(event.error));
    messages.push(message);
    send(message, event.error && event.error.stack);
  });

  window.addEventListener('unhandledrejection', function (event) {
    var message = 'web unhandled: ' + text(event.reason);
    messages.push(message);
    send(message, event.reason && event.reason.stack);
  });

  function showPanel(detail) {
    var panel = document.createElement('div');
    panel.setAttribute('role', 'alert');
    panel.setAttribute('data-blank-screen', '');
    panel.style.cssText =
      'position:fixed;inset:0;display:flex;flex-direction:column;align-items:center;justify-content:center;gap:14px;' +
      'padding:32px;background:#0f1112;color:#f2f2ef;font-family:system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;' +
      'text-align:center;z-index:2147483647';
    var title = document.createElement('div');
    title.textContent = 'Vorsel не запустился';
    title.style.cssText = 'font-size:18px;font-weight:bold';
    var line = document.createElement('div');
    line.textContent = detail;
    line.style.cssText = 'max-width:720px;color:#a3a7a6;font-size:13px;line-height:1.5;overflow-wrap:anywhere';
    var button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Обновить';
    button.style.cssText =
      'margin-top:6px;padding:10px 22px;border:0;border-radius:10px;background:#c8f02e;color:#0f1112;' +
      'font:inherit;font-weight:600;cursor:pointer';
    button.addEventListener('click', function () {
      location.reload();
    });
    panel.appendChild(title);
    panel.appendChild(line);
    panel.appendChild(button);
    document.body.innerHTML = '';
    document.body.appendChild(panel);
    button.focus();
  }

  function guard() {
    var root = document.getElementById('root');
    if (root && root.firstChild) return;
    var first = messages.slice(0, 3).join(' · ');
    send('web blank screen: ' + (first || 'no errors'), '');
    showPanel((first || 'Ошибок нет, но экран пустой') + ' — ' + location.pathname + ' — ' + navigator.userAgent);
  }

  window.addEventListener('load', function () {
    setTimeout(guard, 12000);
  });
})();
