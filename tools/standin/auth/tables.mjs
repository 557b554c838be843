// The database tables the page uses, in memory, each guarded by its owner column the way
// row-level security guards them: a caller sees and changes only rows it owns, a new or
// changed row must name the caller as owner, and a signed-out caller owns nothing.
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

/** Per column type: does a JSON value fit, and what text names the type in errors. */
const TYPES = {
  uuid: [(v) => typeof v === 'string' && UUID.test(v), 'uuid'],
  text: [(v) => typeof v === 'string', 'text'],
  bigint: [(v) => Number.isSafeInteger(v), 'bigint'],
  numeric: [(v) => typeof v === 'number' && Number.isFinite(v), 'numeric'],
  timestamptz: [(v) => typeof v === 'string' && !Number.isNaN(Date.parse(v)), 'timestamp with time zone'],
  jsonb: [() => true, 'jsonb'],
};

/**
 * The tables: columns with types, the owner column, what the service fills in, which
 * columns must hold a value, whether signed-in users may insert, and what they may update.
 */
export const SCHEMA = Object.freeze({
  user_profiles: {
    columns: { id: 'uuid', full_name: 'text', created_at: 'timestamptz', updated_at: 'timestamptz' },
    owner: 'id',
    generated: {},
    required: ['id'],
    insertable: false,
    updatable: ['full_name', 'updated_at'],
  },
  quillations: {
    columns: {
      id: 'uuid', user_id: 'uuid', filename: 'text', file_size_bytes: 'bigint', audio_duration_seconds: 'numeric',
      processing_status: 'text', processing_completed_at: 'timestamptz', output_urls: 'jsonb', created_at: 'timestamptz',
    },
    owner: 'user_id',
    generated: { id: () => randomUUID(), created_at: () => new Date().toISOString() },
    required: ['user_id', 'filename'],
    insertable: true,
    updatable: ['filename', 'file_size_bytes', 'audio_duration_seconds', 'processing_status', 'processing_completed_at', 'output_urls', 'user_id'],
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

function checkValues(name, table, values) {
  for (const [column, value] of Object.entries(values)) {
    checkWriteColumn(name, table, column);
    const [fits, typeName] = TYPES[table.columns[column]];
    if (value !== null && !fits(value)) {
      throw new DbError(400, '22P02', `invalid input syntax for type ${typeName}: ${JSON.stringify(value)}`);
    }
  }
}

const refused = (name, caller, detail = '') => new DbError(caller ? 403 : 401, '42501',
  `new row violates row-level security policy${detail} for table "${name}"`);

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

  /** The rows of `name` that the caller (a user id, or null when signed out) owns and that match every [column, value] filter. */
  select(name, caller, filters = []) {
    const table = tableOf(name);
    for (const [column] of filters) this.checkColumn(name, column);
    return this.#rows.get(name)
      .filter((row) => caller !== null && row[table.owner] === caller)
      .filter((row) => filters.every(([column, value]) => row[column] !== null && String(row[column]) === value))
      .map((row) => structuredClone(row));
  }

  /** Inserts rows as the caller; all or none. Answers copies of the stored rows. */
  insert(name, caller, values) {
    const table = tableOf(name);
    const made = values.map((given) => {
      if (!isObject(given)) throw new DbError(400, 'PGRST102', 'All object keys must match');
      checkValues(name, table, given);
      const row = Object.fromEntries(Object.keys(table.columns).map((c) => [c, null]));
      for (const [column, make] of Object.entries(table.generated)) row[column] = make();
      Object.assign(row, given);
      if (!table.insertable || caller === null || row[table.owner] !== caller) throw refused(name, caller);
      const missing = table.required.find((c) => row[c] === null);
      if (missing) {
        throw new DbError(400, '23502', `null value in column "${missing}" of relation "${name}" violates not-null constraint`);
      }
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
   * Sets `changes` on the caller's rows that match the filters; a changed row must still
   * belong to the caller. `check(count)` may refuse before anything changes.
   */
  update(name, caller, filters, changes, check = () => {}) {
    const table = tableOf(name);
    if (!isObject(changes)) throw new DbError(400, 'PGRST102', 'Empty or invalid json');
    checkValues(name, table, changes);
    const forbidden = Object.keys(changes).find((c) => !table.updatable.includes(c));
    if (forbidden) throw new DbError(caller ? 403 : 401, '42501', `permission denied for table ${name}`);
    for (const [column] of filters) this.checkColumn(name, column);
    const targets = this.#rows.get(name)
      .filter((row) => caller !== null && row[table.owner] === caller)
      .filter((row) => filters.every(([column, value]) => row[column] !== null && String(row[column]) === value));
    if (Object.hasOwn(changes, table.owner) && changes[table.owner] !== caller && targets.length) {
      throw refused(name, caller, ' (USING expression)');
    }
    check(targets.length);
    for (const row of targets) Object.assign(row, changes);
    return targets.map((row) => structuredClone(row));
  }

  /** Test control and the service's own trigger: rows as they are, unguarded. */
  all(name) {
    return this.#rows.get(name)?.map((row) => structuredClone(row)) ?? null;
  }

  /** The service's own write (the profile made for a new account), unguarded. */
  put(name, row) {
    const table = tableOf(name);
    checkValues(name, table, row);
    const full = { ...Object.fromEntries(Object.keys(table.columns).map((c) => [c, null])), ...row };
    this.#rows.get(name).push(full);
  }
}
