// The contact administration page's rules: who may read, how a row's status, mail link and
// full text are shown. No DOM here.

export const TABLE = 'contact_submissions';
export const NO_ROWS_TEXT = 'No submissions yet.';
export const LOAD_ERROR_PREFIX = 'Error loading submissions: ';
/** Shown to a signed-in account that the database does not let read the messages. */
export const NOT_OPERATOR_TEXT = 'This account may not read contact messages. Sign in with an operator account.';

/** Operators carry the role the server sets in app_metadata (users cannot write it). */
export const isOperator = (user) => user?.app_metadata?.role === 'operator';

/** A row's status; a row without one counts as new. */
export const statusOf = (row) => row.status || 'new';

/** The class that styles a status. */
export const statusClass = (status) => (status === 'new' ? 'status-new' : 'status-read');

/** A mail link to exactly this address: nothing in it can add recipients or headers. */
export const mailLink = (email) => `mailto:${encodeURIComponent(email).replace(/%40/g, '@')}`;

/** The text of the message box that shows a row in full. */
export const messageBoxText = (row) => `From: ${row.name} (${row.email})\nSubject: ${row.subject}\n\nMessage:\n${row.message}`;
