// The web origin: the page's files from web/, npm libraries under /vendor/, test pages
// under /__test/pages/ (test mode), the back-end under /api/ and the control interface.
import { createReadStream } from 'node:fs';
import { stat } from 'node:fs/promises';
import path from 'node:path';
import { pipeline } from 'node:stream/promises';
import { HttpError, send } from '../lib/http.mjs';
import { createBackend } from './backend.mjs';
import { createControl } from './control.mjs';
import { createMailbox } from './mailbox.mjs';

const MIME_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.map': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.gif': 'image/gif',
  '.webp': 'image/webp',
  '.ico': 'image/x-icon',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
  '.xml': 'application/xml',
  '.wav': 'audio/wav',
  '.mp3': 'audio/mpeg',
};

/**
 * Files served under /vendor/, relative to the repository root. /vendor/fonts stands in for
 * the web-font service: its icon sheet (/icon, any query) names the icon font below, and its
 * text-font sheet (/css2, any query) is empty, so text falls back to the local font stacks.
 */
export const VENDOR_FILES = {
  '/vendor/supabase.js': 'node_modules/@supabase/supabase-js/dist/umd/supabase.js',
  '/vendor/lame.min.js': 'node_modules/lamejs/lame.min.js',
  '/vendor/fonts/icon': 'tools/standin/vendor/icons.css',
  '/vendor/fonts/css2': 'tools/standin/vendor/fonts.css',
};

/** The icon font the icon sheet names: Debian's build of the same ligature font. */
export const ICON_FONT = {
  path: '/vendor/fonts/material-icons.woff2',
  file: '/usr/share/fonts/woff/material-design-icons-iconfont/MaterialIcons-Regular.woff2',
};

/** The local page listing the e-mails the auth service "sent". */
export const MAILBOX_PATH = '/__mail';

export const mimeTypeOf = (file) => MIME_TYPES[path.extname(file).toLowerCase()] ?? 'application/octet-stream';

/**
 * The file under `root` that a URL path names, or null for a path that is malformed or
 * would leave `root` (any "..", "." or empty inner segment, backslash or NUL).
 */
export function resolveUnder(root, urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  if (!decoded.startsWith('/') || /[\\\0]/.test(decoded)) return null;
  const segments = decoded.slice(1).split('/');
  const inner = decoded.endsWith('/') ? segments.slice(0, -1) : segments;
  if (inner.some((s) => s === '' || s === '.' || s === '..')) return null;
  const file = path.join(root, ...segments);
  return file === root || file.startsWith(root + path.sep) ? file : null;
}

async function serveFile(req, res, file, url) {
  let info;
  try {
    info = await stat(file);
  } catch {
    info = null;
  }
  // A directory is never listed; its index.html stands for it, under an address that
  // ends in "/" so that the page's relative links resolve inside it.
  if (info?.isDirectory()) {
    if (!url.pathname.endsWith('/')) return send(res, 301, null, { Location: `${url.pathname}/${url.search}` });
    return serveFile(req, res, path.join(file, 'index.html'), url);
  }
  if (!info?.isFile()) throw new HttpError(404, 'Not found');
  const etag = `W/"${info.size}-${Math.floor(info.mtimeMs)}"`;
  const headers = {
    'Content-Type': mimeTypeOf(file),
    'Cache-Control': 'no-cache',
    'X-Content-Type-Options': 'nosniff',
    ETag: etag,
  };
  if (req.headers['if-none-match'] === etag) return send(res, 304, null, headers);
  res.writeHead(200, { ...headers, 'Content-Length': info.size });
  if (req.method === 'HEAD') return res.end();
  await pipeline(createReadStream(file), res);
}

export function createWeb(ctx) {
  const backend = createBackend(ctx);
  const control = ctx.testMode ? createControl(ctx) : null;
  const mailbox = createMailbox(ctx);
  const webRoot = path.join(ctx.repoRoot, 'web');
  const testPages = path.join(ctx.repoRoot, 'tests', 'pages');

  return async (req, res, url) => {
    const p = url.pathname;
    if (p.startsWith('/api/')) return backend(req, res, url);
    if (p === '/__control' || p.startsWith('/__control/')) {
      if (!control) throw new HttpError(404, 'Not found');
      return control(req, res, url);
    }
    if (req.method !== 'GET' && req.method !== 'HEAD') throw new HttpError(405, 'Method not allowed');
    // The page's connectivity probe: an answer of the test's choosing, or none at all.
    const probe = p === '/favicon.ico' ? ctx.steering.take('probe') : null;
    if (probe?.drop) return req.socket.destroy();
    if (probe) return send(res, probe.status, probe.body);
    if (p === MAILBOX_PATH) return mailbox(req, res);
    if (Object.hasOwn(VENDOR_FILES, p)) return serveFile(req, res, path.join(ctx.repoRoot, VENDOR_FILES[p]), url);
    if (p === ICON_FONT.path) return serveFile(req, res, ICON_FONT.file, url);
    if (ctx.testMode && p.startsWith('/__test/pages/')) {
      const file = resolveUnder(testPages, p.slice('/__test/pages'.length));
      if (!file) throw new HttpError(404, 'Not found');
      return serveFile(req, res, file, url);
    }
    const file = resolveUnder(webRoot, p);
    if (!file) throw new HttpError(404, 'Not found');
    return serveFile(req, res, file, url);
  };
}
