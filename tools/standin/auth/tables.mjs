// The database tables the page uses, in memory, guarded the way db/schema.sql guards them in
// the hosted service: table and column grants per role, then row rules (a caller sees and
// changes only rows a policy lets it), then the tables' own checks.
import { randomUUID } from 'node:crypto';

/** A database failure with the HTTP status PostgREST gives it and its error body. */
export class DbError extends Error {
  constructor(status, code, message, details = null, hint = null) {
    super(message);
    this.status = status;
    this.body = { code, details, hint, message };
  }
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
/** Characters as the database counts them (code points, not UTF-16 units). */
const chars = (text) => [...text].length;
// Milliseconds are the clock's grain here: stamps made in the same one are kept apart, so
// newest-first stays well defined as with the database's microseconds.
let lastStamp = 0;
const now = () => {
  lastStamp = Math.max(Date.now(), lastStamp + 1);
  return new Date(lastStamp).toISOString();
};

/** Whether U+0000 is in a JSON value's text (strings and keys, at any depth). */
function holdsNul(value) {
  if (typeof value === 'string') return value.includes('\u0000');
  if (value === null || typeof value !== 'object') return false;
  return Object.entries(value).some(([key, item]) => key.includes('\u0000') || holdsNul(item));
}

/** Refuses, as the database does, a value on its way from JSON whose text holds U+0000. */
export function checkNoNul(value) {
  if (holdsNul(value)) {
    throw new DbError(400, '22P05', 'unsupported Unicode escape sequence', '\\u0000 cannot be converted to text.');
  }
}

/** Per column type: does a JSON value fit, and what text names the type in errors. */
const TYPES = {
  uuid: [(v) => typeof v === 'string' && UUID.test(v), 'uuid'],
  text: [(v) => typeof v === 'string', 'text'],
  bigint: [(v) => Number.isSafeInteger(v), 'bigint'],
  numeric: [(v) => typeof v === 'number' && Number.isFinite(v), 'numeric'],
  timestamptz: [(v) => typeof v === 'string' && !Number.isNaN(Date.parse(v)), 'timestamp with time zone'],
  jsonb: [() => true, 'jsonb'],
};

/** The signed-in caller (`{id, operator}`) owns the row through `column`; signed out owns nothing. */
const ownedBy = (column) => (row, caller) => caller !== null && row[column] === caller.id;
const byOperator = (row, caller) => caller?.operator === true;
const anyone = () => true;
const nobody = () => false;

export const CONTACT_SUBJECTS = Object.freeze(['general', 'support', 'feedback', 'feature', 'partnership', 'data-deletion', 'other']);

/**
 * The tables: column types; `defaults` for columns a row leaves out; `stamped`, set on every
 * insert whatever was sent (the table's trigger); NOT NULL columns; CHECK constraints by name;
 * per role the columns it may select, insert and update (`*` for all); and the row policies.
 */
export const SCHEMA = Object.freeze({
  user_profiles: {
    columns: { id: 'uuid', full_name: 'text', created_at: 'timestamptz', updated_at: 'timestamptz' },
    defaults: { created_at: now, updated_at: now },
    stamped: {},
    required: ['id', 'created_at', 'updated_at'],
    checks: { user_profiles_full_name_check: (r) => r.full_name === null || chars(r.full_name) <= 200 },
    grants: {
      anon: { select: '*', insert: [], update: ['full_name', 'updated_at'] },
      authenticated: { select: '*', insert: [], update: ['full_name', 'updated_at'] },
    },
    policies: { select: ownedBy('id'), insert: nobody, update: ownedBy('id') },
  },
  quillations: {
    columns: {
      id: 'uuid', user_id: 'uuid', filename: 'text', file_size_bytes: 'bigint', audio_duration_seconds: 'numeric',
      processing_status: 'text', processing_completed_at: 'timestamptz', output_urls: 'jsonb', created_at: 'timestamptz',
    },
    defaults: { id: () => randomUUID(), created_at: now },
    stamped: {},
    required: ['id', 'user_id', 'filename', 'created_at'],
    checks: {},
    grants: {
      anon: { select: '*', insert: '*', update: '*' },
      authenticated: { select: '*', insert: '*', update: '*' },
    },
    policies: { select: ownedBy('user_id'), insert: ownedBy('user_id'), update: ownedBy('user_id') },
  },
  contact_submissions: {
    columns: {
      id: 'uuid', name: 'text', email: 'text', subject: 'text', message: 'text', status: 'text', created_at: 'timestamptz',
    },
    defaults: { id: () => randomUUID() },
    stamped: { created_at: now, status: () => 'new' },
    required: ['id', 'name', 'email', 'subject', 'message', 'status', 'created_at'],
    checks: {
      contact_submissions_name_check: (r) => r.name === null || (chars(r.name) >= 1 && chars(r.name) <= 200),
      contact_submissions_email_check: (r) => r.email === null || (chars(r.email) <= 254 && /^[^@]+@[^@]+$/.test(r.email)),
      contact_submissions_subject_check: (r) => r.subject === null || CONTACT_SUBJECTS.includes(r.subject),
      contact_submissions_message_check: (r) => r.message === null || (chars(r.message) >= 1 && chars(r.message) <= 10000),
      contact_submissions_status_check: (r) => r.status === null || ['new', 'read'].includes(r.status),
    },
    grants: {
      anon: { select: [], insert: ['name', 'email', 'subject', 'message', 'created_at'], update: [] },
      authenticated: { select: '*', insert: ['name', 'email', 'subject', 'message', 'created_at'], update: ['status'] },
    },
    policies: { select: byOperator, insert: anyone, update: byOperator },
  },
});

function tableOf(name) {
  const table = Object.hasOwn(SCHEMA, name) ? SCHEMA[name] : null;
  if (!table) throw new DbError(404, 'PGRST205', `Could not find the table 'public.${name}' in the schema cache`);
  return table;
}

function checkWriteColumn(name, table, column) {
  if (!Object.hasOwn(table.columns, column)) {
    throw new DbError(400, 'PGRST204', `Could not find the '${column}' column of '${name}' in the schema cache`);
  }
}

/** Columns, then (for a caller's JSON) text, then types, in the order the service tests them. */
function checkValues(name, table, values, { sent = true } = {}) {
  const entries = Object.entries(values);
  for (const [column] of entries) checkWriteColumn(name, table, column);
  // The database reads a caller's JSON as text first, and no text holds U+0000, whatever the column.
  if (sent) checkNoNul(values);
  for (const [column, value] of entries) {
    const [fits, typeName] = TYPES[table.columns[column]];
    if (value !== null && !fits(value)) {
      throw new DbError(400, '22P02', `invalid input syntax for type ${typeName}: ${JSON.stringify(value)}`);
    }
  }
}

/** Refuses unless the caller's role holds `privilege` on every one of `columns`. */
function checkGrant(name, table, caller, privilege, columns) {
  const granted = table.grants[caller ? 'authenticated' : 'anon'][privilege];
  const allowed = granted === '*' || (granted.length > 0 && columns.every((c) => granted.includes(c)));
  if (!allowed) throw new DbError(caller ? 403 : 401, '42501', `permission denied for table ${name}`);
}

const refused = (name, caller) => new DbError(caller ? 403 : 401, '42501',
  `new row violates row-level security policy for table "${name}"`);

/** NOT NULL first, then the CHECK constraints, as the database tests a stored row. */
function checkConstraints(name, table, row) {
  const missing = table.required.find((c) => row[c] === null);
  if (missing) {
    throw new DbError(400, '23502', `null value in column "${missing}" of relation "${name}" violates not-null constraint`);
  }
  const broken = Object.entries(table.checks).find(([, holds]) => !holds(row));
  if (broken) throw new DbError(400, '23514', `new row for relation "${name}" violates check constraint "${broken[0]}"`);
}

const matches = (filters) => (row) => filters.every(([column, value]) => row[column] !== null && String(row[column]) === value);

/** Orders rows by [column, descending, nullsFirst] keys, as ORDER BY does. */
function sortRows(rows, order) {
  const compare = (a, b) => {
    for (const [column, descending, nullsFirst] of order) {
      const [x, y] = [a[column], b[column]];
      if (x === y) continue;
      if (x === null || y === null) return (x === null) === nullsFirst ? -1 : 1;
      const sign = x < y ? -1 : x > y ? 1 : 0;
      if (sign) return descending ? -sign : sign;
    }
    return 0;
  };
  return order.length ? rows.sort(compare) : rows;
}

export class Tables {
  #rows = new Map(Object.keys(SCHEMA).map((name) => [name, []]));

  reset() {
    for (const rows of this.#rows.values()) rows.length = 0;
  }

  /** Names a column of a table, or throws the database's error for an unknown one. */
  checkColumn(name, column) {
    const table = tableOf(name);
    if (!Object.hasOwn(table.columns, column)) {
      throw new DbError(400, '42703', `column ${name}.${column} does not exist`);
    }
  }

  /**
   * The rows of `name` that the caller (`{id, operator}`, or null when signed out) may see
   * and that match every [column, value] filter, in `order` ([column, descending, nullsFirst]).
   */
  select(name, caller, filters = [], order = []) {
    const table = tableOf(name);
    for (const [column] of [...filters, ...order]) this.checkColumn(name, column);
    checkGrant(name, table, caller, 'select', Object.keys(table.columns));
    const rows = this.#rows.get(name).filter((row) => table.policies.select(row, caller)).filter(matches(filters));
    return sortRows(rows, order).map((row) => structuredClone(row));
  }

  /** Inserts rows as the caller; all or none. `returning` also asks to read them back. */
  insert(name, caller, values, { returning = false } = {}) {
    const table = tableOf(name);
    for (const given of values) {
      if (!isObject(given)) throw new DbError(400, 'PGRST102', 'All object keys must match');
      checkValues(name, table, given);
    }
    checkGrant(name, table, caller, 'insert', [...new Set(values.flatMap((v) => Object.keys(v)))]);
    if (returning) checkGrant(name, table, caller, 'select', Object.keys(table.columns));
    const made = values.map((given) => {
      const row = Object.fromEntries(Object.keys(table.columns).map((c) => [c, null]));
      for (const [column, make] of Object.entries(table.defaults)) row[column] = make();
      Object.assign(row, given);
      for (const [column, make] of Object.entries(table.stamped)) row[column] = make();
      if (!table.policies.insert(row, caller) || (returning && !table.policies.select(row, caller))) throw refused(name, caller);
      checkConstraints(name, table, row);
      return row;
    });
    const rows = this.#rows.get(name);
    const ids = new Set(rows.map((r) => r.id));
    for (const row of made) {
      if (ids.has(row.id)) {
        throw new DbError(409, '23505', `duplicate key value violates unique constraint "${name}_pkey"`);
      }
      ids.add(row.id);
    }
    rows.push(...made);
    return made.map((row) => structuredClone(row));
  }

  /**
   * Sets `changes` on the rows the caller may change that match the filters; each changed
   * row must still pass the row rules. `check(count)` may refuse before anything changes.
   */
  update(name, caller, filters, changes, check = () => {}) {
    const table = tableOf(name);
    if (!isObject(changes)) throw new DbError(400, 'PGRST102', 'Empty or invalid json');
    checkValues(name, table, changes);
    checkGrant(name, table, caller, 'update', Object.keys(changes));
    for (const [column] of filters) this.checkColumn(name, column);
    const visible = (row) => table.policies.update(row, caller) && table.policies.select(row, caller);
    const targets = this.#rows.get(name).filter(visible).filter(matches(filters));
    const changed = targets.map((row) => ({ ...row, ...changes }));
    if (changed.some((row) => !visible(row))) throw refused(name, caller);
    for (const row of changed) checkConstraints(name, table, row);
    check(targets.length);
    targets.forEach((row, i) => Object.assign(row, changed[i]));
    return targets.map((row) => structuredClone(row));
  }

  /** Test control and the service's own trigger: rows as they are, unguarded. */
  all(name) {
    return this.#rows.get(name)?.map((row) => structuredClone(row)) ?? null;
  }

  /** The service's own write (the profile made for a new account), unguarded. */
  put(name, row) {
    const table = tableOf(name);
    checkValues(name, table, row, { sent: false });
    const full = { ...Object.fromEntries(Object.keys(table.columns).map((c) => [c, null])), ...row };
    this.#rows.get(name).push(full);
  }
}
