// The database routes under /rest/v1, in the PostgREST forms the client library sends:
// `eq.` filters, `select`, `Prefer: return=representation` and the single-object Accept.
import { parseJsonBody, send } from '../lib/http.mjs';
import { readLoggedBody } from '../lib/requestLog.mjs';
import { DbError } from './tables.mjs';

const JSON_LIMIT = 1 << 20;
const SINGLE_TYPE = 'application/vnd.pgrst.object+json';
const RESERVED_PARAMS = new Set(['select', 'columns', 'apikey', 'order']);

/** The request's filters as [column, value] pairs; only `eq.` is spoken. */
export function parseFilters(searchParams) {
  const filters = [];
  for (const [column, text] of searchParams) {
    if (RESERVED_PARAMS.has(column)) continue;
    const m = /^eq\.(.*)$/s.exec(text);
    if (!m) throw new DbError(400, 'PGRST100', `"failed to parse filter (${text})" (line 1, column 1)`);
    filters.push([column, m[1]]);
  }
  return filters;
}

/**
 * The `order` parameter as [column, descending, nullsFirst] keys: `col`, `col.asc`,
 * `col.desc`, each optionally followed by `.nullsfirst` or `.nullslast`, joined by commas.
 */
export function parseOrder(text) {
  if (text === null) return [];
  return text.split(',').map((term) => {
    const m = /^([A-Za-z_][A-Za-z0-9_]*)(?:\.(asc|desc))?(?:\.(nullsfirst|nullslast))?$/.exec(term.trim());
    if (!m) throw new DbError(400, 'PGRST100', `"failed to parse order (${text})" (line 1, column 1)`);
    const descending = m[2] === 'desc';
    return [m[1], descending, m[3] ? m[3] === 'nullsfirst' : descending];
  });
}

/** The columns a `select` names (all for none or "*"). */
function selectedColumns(tables, table, text) {
  if (text === null || text.trim() === '*') return null;
  const columns = text.split(',').map((c) => c.trim());
  for (const column of columns) tables.checkColumn(table, column);
  return columns;
}

const project = (rows, columns) => (columns ? rows.map((row) => Object.fromEntries(columns.map((c) => [c, row[c]]))) : rows);

/** The `return=` preference among all Prefer headers ("minimal" when none is given). */
export function preferredReturn(req) {
  const tokens = (req.headersDistinct?.prefer ?? [req.headers.prefer ?? ''])
    .flatMap((h) => h.split(',')).map((t) => t.trim());
  const ret = tokens.find((t) => t.startsWith('return='));
  return ret ? ret.slice('return='.length) : 'minimal';
}

function notSingle(count) {
  return new DbError(406, 'PGRST116', 'JSON object requested, multiple (or no) rows returned', `The result contains ${count} rows`);
}

/** The table a /rest/v1 path names; a name that is not valid percent-encoding names none. */
function tableName(pathname) {
  const raw = pathname.slice('/rest/v1/'.length);
  try {
    return decodeURIComponent(raw);
  } catch {
    throw new DbError(404, 'PGRST205', `Could not find the table 'public.${raw}' in the schema cache`);
  }
}

/** The /rest/v1 handler over `tables`; `context.caller` is the signed-in `{id, operator}` or null. */
export function createRest({ tables }) {
  return async (req, res, url, { entry, caller, headers }) => {
    const table = tableName(url.pathname);
    const profile = req.headers[['GET', 'HEAD'].includes(req.method) ? 'accept-profile' : 'content-profile'];
    if (profile !== undefined && profile !== 'public') {
      throw new DbError(406, 'PGRST106', 'The schema must be one of the following: public');
    }
    const single = (req.headers.accept ?? '').trim().startsWith(SINGLE_TYPE);
    const filters = parseFilters(url.searchParams);
    const order = parseOrder(url.searchParams.get('order'));
    const columns = selectedColumns(tables, table, url.searchParams.get('select'));
    const answer = (status, rows) => {
      if (single && rows.length !== 1) throw notSingle(rows.length);
      const body = JSON.stringify(single ? rows[0] : rows);
      send(res, status, body, {
        ...headers,
        'Content-Type': `${single ? SINGLE_TYPE : 'application/json'}; charset=utf-8`,
        'Content-Range': rows.length ? `0-${rows.length - 1}/*` : '*/*',
      });
    };
    const readJson = async () => {
      try {
        return parseJsonBody(await readLoggedBody(req, entry, JSON_LIMIT));
      } catch (error) {
        if (error.status === 413) throw error;
        throw new DbError(400, 'PGRST102', 'Empty or invalid json');
      }
    };
    const representation = preferredReturn(req) === 'representation';

    switch (req.method) {
      case 'GET':
      case 'HEAD':
        return answer(200, project(tables.select(table, caller, filters, order), columns));
      case 'POST': {
        const body = await readJson();
        const values = Array.isArray(body) ? body : [body];
        if (single && representation && values.length !== 1) throw notSingle(values.length);
        const rows = tables.insert(table, caller, values, { returning: representation });
        if (representation) return answer(201, project(rows, columns));
        return send(res, 201, null, headers);
      }
      case 'PATCH': {
        const body = await readJson();
        const check = (count) => { if (single && representation && count !== 1) throw notSingle(count); };
        const rows = tables.update(table, caller, filters, body, check);
        if (representation) return answer(200, project(rows, columns));
        return send(res, 204, null, headers);
      }
      default:
        throw new DbError(405, 'PGRST117', `Unsupported HTTP method: ${req.method}`);
    }
  };
}
