// The contact form page: subject preselection from the address, and sending one message
// into the contact table through the auth and database client (no read-back).
import {
  DELETION_PLACEHOLDER, DELETION_SUBJECT, FAILURE_TEXT, SEND_LABEL, SENDING_LABEL,
  buildContactRecord, subjectFromQuery, successText,
} from './contactRules.js';
import { createServiceClient } from './serviceClient.js';

const TABLE = 'contact_submissions';
const $ = (id) => document.getElementById(id);

const form = $('contactForm');
const button = $('submitButton');
const successAlert = $('successAlert');
const errorAlert = $('errorAlert');
const clientReady = createServiceClient();

const preset = subjectFromQuery(window.location.search);
if (preset !== null) {
  form.elements.subject.value = preset;
  if (preset === DELETION_SUBJECT) form.elements.message.placeholder = DELETION_PLACEHOLDER;
}

async function send(event) {
  event.preventDefault();
  successAlert.classList.remove('show');
  errorAlert.classList.remove('show');
  button.disabled = true;
  button.textContent = SENDING_LABEL;
  try {
    const fields = Object.fromEntries(['name', 'email', 'subject', 'message'].map((f) => [f, form.elements[f].value]));
    const client = await clientReady;
    if (!client) throw new Error('The database service is not available');
    const { error } = await client.from(TABLE).insert(buildContactRecord(fields, new Date()));
    if (error) {
      console.error('Database error:', error);
      throw error;
    }
    successAlert.textContent = successText(fields.email);
    successAlert.classList.add('show');
    form.reset();
    window.scrollTo({ top: 0, behavior: 'smooth' });
  } catch (error) {
    console.error('Error:', error);
    errorAlert.textContent = FAILURE_TEXT;
    errorAlert.classList.add('show');
  } finally {
    button.disabled = false;
    button.textContent = SEND_LABEL;
  }
}

form.addEventListener('submit', send);
