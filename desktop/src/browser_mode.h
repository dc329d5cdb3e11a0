// Browser mode: no GTK. The pages and the bridge are served on 127.0.0.1 over HTTP and a WebSocket,
// for machines without a desktop and for end-to-end tests in a real browser.
//
// The printed address carries a random per-run token; the first request bearing it gets an HttpOnly,
// same-site cookie and every later request (pages, downloads, the bridge socket) must carry that
// cookie. Requests for another Host are refused (no DNS rebinding), and the bridge socket also
// refuses a foreign Origin. Each tab is one window, labelled from its page's query like the windows.
#pragma once

#include "bridge/commands.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vorsel::host {

struct BrowserModeOptions {
  unsigned short port = 0;  // 0 picks a free port
  std::filesystem::path pagesDirectory;
  std::string serviceOrigin;
};

// The window label of a tab whose page has `query`: "quick", "mini", "txt-" + counter (the counter
// then grows), "notes", or "main".
std::string tabLabel(std::string_view query, unsigned& textCounter);

// Serves until SIGINT or SIGTERM; returns the process exit code. The executors run engine calls
// and pool work; `drain` is called once serving has stopped and must stop both, since their tasks
// refer to the server's command table.
int runBrowserMode(const BrowserModeOptions& options, EngineContext engine, const Executor& engineExecutor,
                   const Executor& poolExecutor, const std::function<void()>& drain);

}  // namespace vorsel::host
