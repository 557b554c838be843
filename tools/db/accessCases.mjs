// One table of access cases for the database's row rules: who (signed out, a user, another
// user, an operator, a user who wrote "operator" into its own metadata) does what to which
// table, and what comes of it. The same steps run, in order, against PostgreSQL with
// db/schema.sql and against the stand-in, which must both give the expected outcome.

/** The callers. `operator` is the server's role in app_metadata; `claimsOperator` only the user's own metadata. */
export const ACTORS = {
  alice: { email: 'alice@example.com', fullName: 'Alice' },
  bob: { email: 'bob@example.com', fullName: 'Bob' },
  oscar: { email: 'oscar@example.com', fullName: 'Oscar', operator: true },
  mallory: { email: 'mallory@example.com', fullName: 'Mallory', claimsOperator: true },
};

const message = (text, extra = {}) => ({ name: 'Sender', email: 'sender@example.com', subject: 'support', message: text, ...extra });
const long = (n, unit = 'x') => unit.repeat(n);
const FUTURE = '2099-01-01T00:00:00.000Z';

/**
 * Steps: `as` (an actor, or null for the public key), `op` select | insert | update, `table`,
 * `where` (column -> value, or a function of the context), `values` (rows or changes, or a
 * function of the context), `returning`, `order`, `show` (columns reported per row), `save`
 * (remember each row's id under that column's value); `expect` {count, rows} or {code}.
 * The context holds `users` (actor -> id) and `saved` (value -> id).
 */
export const STEPS = [
  // Contact messages: anyone sends the five columns; the server dates and files them.
  { as: null, op: 'insert', table: 'contact_submissions', values: [message('from a visitor', { created_at: FUTURE })], expect: { count: 1 } },
  { as: 'alice', op: 'insert', table: 'contact_submissions', values: [message('from alice')], expect: { count: 1 } },
  { as: null, op: 'insert', table: 'contact_submissions', values: [message('read back', {})], returning: true, expect: { code: '42501' } },
  { as: 'alice', op: 'insert', table: 'contact_submissions', values: [message('read back')], returning: true, expect: { code: '42501' } },
  { as: 'oscar', op: 'insert', table: 'contact_submissions', values: [message('from oscar')], returning: true, show: ['message', 'status'], expect: { count: 1, rows: [['from oscar', 'new']] } },
  { as: null, op: 'insert', table: 'contact_submissions', values: [message('pre-read', { status: 'read' })], expect: { code: '42501' } },
  { as: null, op: 'insert', table: 'contact_submissions', values: [message('own id', { id: '00000000-0000-4000-8000-000000000001' })], expect: { code: '42501' } },
  { as: null, op: 'insert', table: 'contact_submissions', values: [message('longest name', { name: long(200, '🎵') })], expect: { count: 1 } },
  { as: null, op: 'insert', table: 'contact_submissions', values: [message('long name', { name: long(201) })], expect: { code: '23514' } },
  // U+0000 fits no database text: refused on its way from JSON, in any column.
  { as: null, op: 'insert', table: 'contact_submissions', values: [message('nul name', { name: 'Sen\u0000der' })], expect: { code: '22P05' } },
  { as: null, op: 'insert', table: 'contact_submissions', values: [message('')], expect: { code: '23514' } },
  { as: null, op: 'insert', table: 'contact_submissions', values: [message(long(10000, 'é'))], expect: { count: 1 } },
  { as: null, op: 'insert', table: 'contact_submissions', values: [message(long(10001))], expect: { code: '23514' } },
  { as: null, op: 'insert', table: 'contact_submissions', values: [message('no at', { email: 'sender.example.com' })], expect: { code: '23514' } },
  { as: null, op: 'insert', table: 'contact_submissions', values: [message('long address', { email: `${long(250)}@x.io` })], expect: { code: '23514' } },
  { as: null, op: 'insert', table: 'contact_submissions', values: [message('odd subject', { subject: 'spam' })], expect: { code: '23514' } },
  { as: null, op: 'insert', table: 'contact_submissions', values: [{ name: 'Sender', email: 'a@b.c', subject: 'other' }], expect: { code: '23502' } },
  { as: null, op: 'insert', table: 'contact_submissions', values: [message('one of two'), message('two', { subject: 'nope' })], expect: { code: '23514' } },
  { as: null, op: 'select', table: 'contact_submissions', expect: { code: '42501' } },
  { as: 'alice', op: 'select', table: 'contact_submissions', expect: { count: 0 } },
  { as: 'mallory', op: 'select', table: 'contact_submissions', expect: { count: 0 } },
  {
    as: 'oscar', op: 'select', table: 'contact_submissions', order: 'created_at.desc', show: ['message', 'status'], save: 'message',
    expect: { count: 5, rows: [[long(10000, 'é'), 'new'], ['longest name', 'new'], ['from oscar', 'new'], ['from alice', 'new'], ['from a visitor', 'new']] },
  },
  { as: 'alice', op: 'update', table: 'contact_submissions', where: (c) => ({ id: c.saved['from alice'] }), values: { status: 'read' }, expect: { count: 0 } },
  { as: 'mallory', op: 'update', table: 'contact_submissions', where: (c) => ({ id: c.saved['from alice'] }), values: { status: 'read' }, expect: { count: 0 } },
  { as: null, op: 'update', table: 'contact_submissions', where: (c) => ({ id: c.saved['from alice'] }), values: { status: 'read' }, expect: { code: '42501' } },
  { as: 'oscar', op: 'update', table: 'contact_submissions', where: (c) => ({ id: c.saved['from alice'] }), values: { message: 'rewritten' }, expect: { code: '42501' } },
  { as: 'oscar', op: 'update', table: 'contact_submissions', where: (c) => ({ id: c.saved['from alice'] }), values: { status: 'done' }, expect: { code: '23514' } },
  { as: 'oscar', op: 'update', table: 'contact_submissions', where: (c) => ({ id: c.saved['from alice'] }), values: { status: 'read' }, show: ['message', 'status'], expect: { count: 1, rows: [['from alice', 'read']] } },
  { as: 'oscar', op: 'select', table: 'contact_submissions', where: { status: 'read' }, show: ['message'], expect: { count: 1, rows: [['from alice']] } },

  // Profiles: made by the service, read and renamed by their owner only.
  { as: 'alice', op: 'select', table: 'user_profiles', show: ['full_name'], expect: { count: 1, rows: [['Alice']] } },
  { as: null, op: 'select', table: 'user_profiles', expect: { count: 0 } },
  { as: 'alice', op: 'update', table: 'user_profiles', where: (c) => ({ id: c.users.bob }), values: { full_name: 'Mallet' }, expect: { count: 0 } },
  { as: null, op: 'update', table: 'user_profiles', where: (c) => ({ id: c.users.bob }), values: { full_name: 'Mallet' }, expect: { count: 0 } },
  { as: 'alice', op: 'update', table: 'user_profiles', where: (c) => ({ id: c.users.alice }), values: { full_name: 'Alice B' }, show: ['full_name'], expect: { count: 1, rows: [['Alice B']] } },
  { as: 'alice', op: 'update', table: 'user_profiles', where: (c) => ({ id: c.users.alice }), values: { full_name: long(201) }, expect: { code: '23514' } },
  { as: 'alice', op: 'update', table: 'user_profiles', where: (c) => ({ id: c.users.alice }), values: { full_name: 'Alice\u0000' }, expect: { code: '22P05' } },
  { as: 'alice', op: 'update', table: 'user_profiles', where: (c) => ({ id: c.users.alice }), values: (c) => ({ id: c.users.bob }), expect: { code: '42501' } },
  { as: 'alice', op: 'insert', table: 'user_profiles', values: (c) => [{ id: c.users.alice, full_name: 'Twin' }], expect: { code: '42501' } },
  { as: 'bob', op: 'select', table: 'user_profiles', show: ['full_name'], expect: { count: 1, rows: [['Bob']] } },

  // Run history: each user's own runs.
  { as: 'alice', op: 'insert', table: 'quillations', values: (c) => [{ user_id: c.users.alice, filename: 'a.wav', processing_status: 'completed' }], returning: true, show: ['filename'], save: 'filename', expect: { count: 1, rows: [['a.wav']] } },
  { as: 'alice', op: 'insert', table: 'quillations', values: (c) => [{ user_id: c.users.bob, filename: 'b.wav' }], expect: { code: '42501' } },
  { as: 'alice', op: 'insert', table: 'quillations', values: (c) => [{ user_id: c.users.alice, filename: 'n.wav', output_urls: { vocals: 'v\u0000.wav' } }], expect: { code: '22P05' } },
  { as: null, op: 'insert', table: 'quillations', values: (c) => [{ user_id: c.users.alice, filename: 'c.wav' }], expect: { code: '42501' } },
  { as: 'oscar', op: 'select', table: 'quillations', expect: { count: 0 } },
  { as: 'bob', op: 'update', table: 'quillations', where: (c) => ({ id: c.saved['a.wav'] }), values: { processing_status: 'failed' }, expect: { count: 0 } },
  { as: 'alice', op: 'update', table: 'quillations', where: (c) => ({ id: c.saved['a.wav'] }), values: (c) => ({ user_id: c.users.bob }), expect: { code: '42501' } },
  { as: 'alice', op: 'update', table: 'quillations', where: (c) => ({ id: c.saved['a.wav'] }), values: { processing_status: 'failed' }, show: ['filename', 'processing_status'], expect: { count: 1, rows: [['a.wav', 'failed']] } },
  { as: 'alice', op: 'select', table: 'quillations', show: ['filename', 'processing_status'], expect: { count: 1, rows: [['a.wav', 'failed']] } },
];

/** What a step's values and filter are in a context. */
export const resolved = (value, context) => (typeof value === 'function' ? value(context) : value);

/**
 * Runs the steps through `backend.run(step, context)`, which answers {rows} or {code}; answers
 * the outcome of each step in the shape of `expect` (rows shown by the step's columns) for comparison.
 */
export async function runSteps(backend, context) {
  const outcomes = [];
  for (const step of STEPS) {
    const answer = await backend.run(step, context);
    if (answer.code) {
      outcomes.push({ code: answer.code });
      continue;
    }
    if (step.save) for (const row of answer.rows) context.saved[row[step.save]] = row.id;
    const outcome = { count: answer.count ?? answer.rows.length };
    if (step.show) outcome.rows = answer.rows.map((row) => step.show.map((c) => row[c]));
    outcomes.push(outcome);
  }
  return outcomes;
}
