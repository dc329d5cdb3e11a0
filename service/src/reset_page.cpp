// The page a mailed reset link opens. The account screens live in the desktop program, which a mail
// client cannot reach, so the service answers the link itself with one small self-contained page:
// the new password twice, checked as the program checks it, then the reset call. The token stays in
// the address bar only: the page sends no referrer and loads nothing from elsewhere.
#include "context.h"
#include "crypto.h"
#include "handlers.h"
#include "i18n/i18n.h"

#include <boost/json.hpp>
#include <boost/url/parse_query.hpp>

namespace vorsel::service {

namespace {

namespace json = boost::json;

// Russian unless the browser asks for English first.
Locale pageLocale(const HttpRequest& req) {
  // Only the first two characters are compared, so "en-GB,ru;q=0.8" gives English while "ru,en",
  // "fr,en" or "En-us" give Russian. An absent header or one shorter than two characters also
  // falls back to Russian.
  const std::string* accept = req.header("accept-language");
  if (accept != nullptr && accept->size() >= 2 && (accept->compare(0, 2, "en") == 0 || accept->compare(0, 2, "EN") == 0))
    return Locale::En;
  return Locale::Ru;
}

// Replaces the five characters that can end HTML text or a quoted attribute value. Every other
// byte, multibyte UTF-8 included, is copied unchanged. Each translated string and the e-mail line
// pass through here before entering the page.
std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A JSON value safe inside a script element.
std::string scriptJson(const json::value& value) {
  std::string text = json::serialize(value);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<') out += "\\u003c";
    else out += c;
  }
  return out;
}

// The script runs after "const T = …" is defined, and reads its strings from T. A missing or
// repeated token disables every form field. An "error" parameter in the address shows the invalid
// note but leaves the form usable. The 8-character minimum and the equality check run before any
// request. The save button stays disabled while the call is in flight; on success the form is
// hidden, on any failure the button is enabled again.
constexpr std::string_view kScript = R"JS(
const q = new URLSearchParams(location.search);
// A link is made with one token; one carrying more was tampered with, and the page would not know
// which account it resets.
const tokens = q.getAll('token');
const token = tokens.length === 1 ? tokens[0] : null;
const form = document.getElementById('form');
const note = document.getElementById('note');
const show = (text) => { note.textContent = text; note.hidden = false; };
if (!token) {
  show(T.invalid);
  for (const el of form.elements) el.disabled = true;
} else if (q.get('error')) {
  show(T.invalid);
}
form.addEventListener('submit', async (event) => {
  event.preventDefault();
  const first = form.elements.password.value;
  const second = form.elements.repeat.value;
  if (first.length < 8) return show(T.weak);
  if (first !== second) return show(T.differ);
  form.elements.save.disabled = true;
  try {
    const answer = await fetch('/api/auth/reset-password', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ newPassword: first, token }),
    });
    if (answer.ok) {
      form.hidden = true;
      show(T.done);
      return;
    }
    const body = await answer.json().catch(() => null);
    show(body && body.code === 'INVALID_TOKEN' ? T.invalid : T.generic);
  } catch {
    show(T.generic);
  }
  form.elements.save.disabled = false;
});
)JS";

// The e-mail address of the account a link's only token resets, while the token is valid.
std::optional<std::string> accountOfLink(ServiceContext& ctx, const HttpRequest& req) {
  // Applies the same rule as the page script: a query with no token, two tokens, an empty one or
  // one over 256 characters names no account. Only the SHA-256 hex of the token is looked up. Rows
  // whose expires_at is not later than now are not matched.
  auto params = boost::urls::parse_query(req.query);
  if (!params) return std::nullopt;
  std::optional<std::string> token;
  for (auto p : *params) {
    if (p.key.decode() != "token") continue;
    // A second "token" key ends the search at once. This way "?token=a&token=b" shows no account
    // even if "a" is valid.
    if (token) return std::nullopt;
    token = p.value.decode();
  }
  if (!token || token->empty() || token->size() > 256) return std::nullopt;
  auto tx = ctx.db->begin(TxMode::Read);
  auto row = tx->queryOne("SELECT u.email FROM reset_tokens r JOIN users u ON u.id = r.user_id "
                          "WHERE r.token_hash = ? AND r.expires_at > ?",
                          {sha256Hex(*token), ctx.now()});
  if (!row) return std::nullopt;
  return row->text(0);
}

}  // namespace

// Always answers with the same HTML page. The token's validity only decides whether the account
// line appears; the script and the reset call judge the token again on their own.
HttpResponse resetPasswordPage(ServiceContext& ctx, const HttpRequest& req) {
  const Locale locale = pageLocale(req);
  auto text = [&](std::string_view key) { return t(locale, key); };
  // Whoever opens the link sees whose password it changes.
  std::string account;
  // The address is first put into the translated sentence, and only then is the whole sentence
  // escaped. Markup in an e-mail address is therefore shown as text.
  if (auto email = accountOfLink(ctx, req))
    account = "<p id=\"account\">" + escapeHtml(t(locale, "resetPage.forAccount", {{"email", *email}})) + "</p>";
  // A fresh nonce is made for every response. The policy below admits only the inline style and
  // script carrying it, loads nothing else, and lets the fetch reach only this origin.
  const std::string nonce = randomHex(16);
  // These keys become the properties of T in the script, such as T.invalid and T.weak. Renaming
  // one here needs the same rename in kScript.
  json::object texts{{"invalid", text("auth.resetInvalid")}, {"weak", text("auth.weakPassword")},
                     {"differ", text("auth.passwordsDiffer")}, {"done", text("auth.resetDone")},
                     {"generic", text("auth.genericError")}};
  HttpResponse r;
  r.contentType = "text/html; charset=utf-8";
  // no-store keeps a page opened with a token out of caches. no-referrer keeps the token out of
  // the Referer header of the reset call.
  r.headers = {
      {"content-security-policy", "default-src 'none'; script-src 'nonce-" + nonce + "'; style-src 'nonce-" + nonce +
                                      "'; connect-src 'self'; form-action 'none'; base-uri 'none'; frame-ancestors 'none'"},
      {"referrer-policy", "no-referrer"},
      {"cache-control", "no-store"},
      {"x-content-type-options", "nosniff"}};
  r.body = "<!doctype html>\n<html lang=\"" + std::string(localeCode(locale)) +
           "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
           "<title>" + escapeHtml(text("auth.resetTitle")) + "</title><style nonce=\"" + nonce + "\">"
           "body{font:15px/1.4 system-ui,sans-serif;background:#f6f6f4;color:#1d1d1b;margin:0}"
           "main{max-width:360px;margin:12vh auto;padding:28px;background:#fff;border-radius:12px;"
           "box-shadow:0 1px 4px rgba(0,0,0,.08)}h1{font-size:22px;margin:0 0 6px}p{margin:0 0 18px;color:#5c5c58}"
           "label{display:block;margin:0 0 12px;font-size:13px}input{display:block;box-sizing:border-box;width:100%;"
           "margin-top:4px;padding:8px 10px;font:inherit;border:1px solid #d0d0cc;border-radius:8px}"
           "button{width:100%;padding:9px;font:inherit;border:0;border-radius:8px;background:#3b6fd8;color:#fff}"
           "#account{color:#1d1d1b;font-weight:600}button:disabled,input:disabled{opacity:.5}#note{color:#1d1d1b;background:#f1f1ee;padding:10px;border-radius:8px}"
           "</style></head><body><main><h1>" + escapeHtml(text("auth.resetTitle")) + "</h1><p>" +
           escapeHtml(text("auth.resetSubtitle")) + "</p>" + account + "<p id=\"note\" role=\"alert\" hidden></p>"
           "<form id=\"form\"><label>" + escapeHtml(text("auth.newPassword")) +
           "<input name=\"password\" type=\"password\" autocomplete=\"new-password\" required></label><label>" +
           escapeHtml(text("auth.repeatPassword")) +
           "<input name=\"repeat\" type=\"password\" autocomplete=\"new-password\" required></label>"
           "<button name=\"save\" type=\"submit\">" + escapeHtml(text("auth.setPassword")) +
           "</button></form></main><script nonce=\"" + nonce + "\">const T = " + scriptJson(texts) + ";" +
           std::string(kScript) + "</script></body></html>\n";
  return r;
}

}  // namespace vorsel::service
