// The local mailbox: the e-mails the auth service "sent", newest first, as a small page
// on the web origin (/__mail), so a developer can follow a confirmation or recovery link.
import { send } from '../lib/http.mjs';

const escapeHtml = (text) => String(text).replace(/[<>&'"]/g, (c) => `&#${c.charCodeAt(0)};`);

/** The page listing `mails` ({to, type, link, sentAt}), newest first. */
export function mailboxPage(mails) {
  const rows = [...mails].reverse().map((m) => `<tr><td>${escapeHtml(m.sentAt)}</td><td>${escapeHtml(m.to)}</td>`
    + `<td>${escapeHtml(m.type)}</td><td><a href="${escapeHtml(m.link)}">${escapeHtml(m.link)}</a></td></tr>`);
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Stand-in mailbox</title>
<style>body{font:14px sans-serif;margin:2em}td,th{padding:4px 8px;text-align:left;vertical-align:top}a{word-break:break-all}</style>
</head><body><h1>E-mails sent by the stand-in</h1>
${rows.length ? `<table><tr><th>Sent</th><th>To</th><th>Type</th><th>Link</th></tr>\n${rows.join('\n')}\n</table>`
    : '<p>No e-mails yet.</p>'}
<p>Open a link in the browser that should sign in; each works once. Reload for new mail.</p>
</body></html>
`;
}

/** Answers GET /__mail from the auth service's outbox. */
export function createMailbox(ctx) {
  return (req, res) => send(res, 200, req.method === 'HEAD' ? null : mailboxPage(ctx.auth.accounts.outbox()), {
    'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store',
  });
}
