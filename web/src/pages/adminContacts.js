// The contact administration page: an operator signs in, lists the contact messages newest
// first, reads one in full and marks messages read. The database's row rules decide who reads.
import {
  LOAD_ERROR_PREFIX, NOT_OPERATOR_TEXT, NO_ROWS_TEXT, TABLE, isOperator, mailLink, messageBoxText, statusClass, statusOf,
} from './adminRules.js';
import { createServiceClient } from './serviceClient.js';
import { mountVirtualRows } from './virtualRows.js';

const $ = (id) => document.getElementById(id);
const COLUMNS = ['Date', 'Name', 'Email', 'Subject', 'Message', 'Status', 'Actions'];
const clientReady = createServiceClient();

async function client() {
  const ready = await clientReady;
  if (!ready) throw new Error('The database service is not available');
  return ready;
}

function showList(signedIn) {
  $('loginSection').style.display = signedIn ? 'none' : '';
  $('submissionsSection').style.display = signedIn ? 'block' : 'none';
}

let stopFollowing = () => {};

/** Puts `content` in the list's place; `stop` ends what keeps it up to date. */
function showInList(content, stop = () => {}) {
  stopFollowing();
  stopFollowing = stop;
  $('submissionsContainer').replaceChildren(content);
}

/** Replaces the list with one red line. */
function showProblem(text) {
  const line = document.createElement('p');
  line.className = 'load-error';
  line.textContent = text;
  showInList(line);
}

function cell(row, content) {
  const td = document.createElement('td');
  if (typeof content === 'string') td.textContent = content;
  else td.append(...content);
  row.append(td);
  return td;
}

function button(label, onClick) {
  const el = document.createElement('button');
  el.type = 'button';
  el.textContent = label;
  el.addEventListener('click', onClick);
  return el;
}

const DATE_FORMAT = new Intl.DateTimeFormat(undefined, {
  year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric',
});

function buildRow(row) {
  const tr = document.createElement('tr');
  cell(tr, DATE_FORMAT.format(new Date(row.created_at)));
  cell(tr, row.name);
  const link = document.createElement('a');
  link.href = mailLink(row.email);
  link.textContent = row.email;
  cell(tr, [link]);
  cell(tr, row.subject);
  const preview = document.createElement('div');
  preview.className = 'message-preview';
  preview.textContent = row.message;
  cell(tr, [preview]);
  const status = statusOf(row);
  const badge = document.createElement('span');
  badge.className = statusClass(status);
  badge.textContent = status;
  cell(tr, [badge]);
  cell(tr, [button('View', () => viewMessage(row.id)), button('Mark Read', () => markAsRead(row.id))]);
  return tr;
}

/**
 * The list table for `rows`, built from text nodes only; only the rows near the view are in
 * the page at a time. `stop` ends following the view.
 */
export function buildTable(rows) {
  const table = document.createElement('table');
  table.className = 'submissions-table';
  const head = table.createTHead().insertRow();
  for (const title of COLUMNS) {
    const th = document.createElement('th');
    th.textContent = title;
    head.append(th);
  }
  table.createTBody();
  const stop = mountVirtualRows(table, rows.length, (index) => buildRow(rows[index]));
  return { table, stop };
}

/** Lists every message the signed-in account may read, newest first. */
export async function loadSubmissions() {
  try {
    const service = await client();
    const { data: { session } } = await service.auth.getSession();
    if (!isOperator(session?.user)) return showProblem(NOT_OPERATOR_TEXT);
    const { data, error } = await service.from(TABLE).select('*').order('created_at', { ascending: false });
    if (error) return showProblem(LOAD_ERROR_PREFIX + error.message);
    if (!data.length) {
      const empty = document.createElement('p');
      empty.textContent = NO_ROWS_TEXT;
      return showInList(empty);
    }
    const { table, stop } = buildTable(data);
    showInList(table, stop);
  } catch (error) {
    showProblem(LOAD_ERROR_PREFIX + (error?.message ?? error));
  }
}

/** Signs in with the form's address and password; the service's message on failure. */
export async function login() {
  $('loginError').textContent = '';
  try {
    const { error } = await (await client()).auth.signInWithPassword({ email: $('email').value, password: $('password').value });
    if (error) {
      $('loginError').textContent = error.message;
      return;
    }
  } catch (error) {
    $('loginError').textContent = error?.message ?? String(error);
    return;
  }
  showList(true);
  await loadSubmissions();
}

/** Signs out and shows the sign-in form again. */
export async function logout() {
  try {
    await (await client()).auth.signOut();
  } catch (error) {
    console.warn('Sign-out failed:', error?.message ?? error);
  }
  showList(false);
}

/** Shows one message in full in a message box. */
export async function viewMessage(id) {
  const { data, error } = await (await client()).from(TABLE).select('*').eq('id', id).single();
  if (!error && data) window.alert(messageBoxText(data));
}

/** Marks one message read and lists again; a refused change leaves the list as it is. */
export async function markAsRead(id) {
  const { error } = await (await client()).from(TABLE).update({ status: 'read' }).eq('id', id);
  if (!error) await loadSubmissions();
}

Object.assign(window, { login, logout, loadSubmissions, viewMessage, markAsRead });

try {
  const { data: { session } } = await (await client()).auth.getSession();
  if (session) {
    showList(true);
    await loadSubmissions();
  }
} catch (error) {
  console.warn('No session check:', error?.message ?? error);
}
