#!/usr/bin/env node
// node tools/bench/contacts.mjs [--messages 5000] [--runs 3]
// Figures of the contact messages: (1) the administration page's list of N messages in
// Debian's Chromium, rendered once the rows have loaded (the page holds only the rows near
// the view), beside the browser's own parser building the whole table from markup; (2) the database rules test on a throwaway
// PostgreSQL, cluster creation included, beside creating and stopping the cluster alone.
import { spawnSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from '@playwright/test';
import { startCluster } from '../db/cluster.mjs';
import { ANON_KEY, postJson, startTestStandin } from '../standin/testkit.mjs';
import { standinEnvironment } from '../standin/env.mjs';
import { buildConfig, renderConfigScript } from '../web-config.mjs';
import { TASK_CATEGORIES, mainThreadTasks } from './traceTasks.mjs';

const { messages: COUNT, runs: RUNS } = parseArgs({
  options: { messages: { type: 'string', default: '5000' }, runs: { type: 'string', default: '3' } },
}).values;
const load = () => `load ${os.loadavg()[0].toFixed(1)}`;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const PASSWORD = 'bench password';

async function adminList() {
  const standin = await startTestStandin();
  const { authUrl, webOrigin } = standin.addresses;
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu'] });
  try {
    const rows = Array.from({ length: Number(COUNT) }, (_, i) => ({
      name: `Sender ${i}`, email: `sender${i}@example.com`, subject: 'support',
      message: `Message ${i}: ${'a fairly long line of text '.repeat(8)}`,
    }));
    for (let i = 0; i < rows.length; i += 1000) {
      const sent = await postJson(authUrl, '/rest/v1/contact_submissions', rows.slice(i, i + 1000), { apikey: ANON_KEY });
      if (sent.status !== 201) throw new Error(`messages refused: ${sent.text}`);
    }
    await postJson(webOrigin, '/__control/auth/users', { email: 'operator@example.com', password: PASSWORD, operator: true });
    const env = standinEnvironment(new URL(webOrigin).port, { QUILL_SUPABASE_ANON_KEY: ANON_KEY, QUILL_RUNPOD_API_KEY: '', QUILL_AUTH_JWT_SECRET: '' });
    const configScript = renderConfigScript(buildConfig(env));

    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.route('**/build-config.js', (route) => route.fulfill({ contentType: 'text/javascript', body: configScript }));
    await page.goto(`${webOrigin}/admin-contacts.html`);
    await page.fill('#email', 'operator@example.com');
    await page.fill('#password', PASSWORD);
    await page.click('#loginSection button');
    await page.waitForSelector('.submissions-table', { timeout: 600_000, state: 'attached' });

    const figures = await page.evaluate(async (runs) => {
      const { buildTable } = await import('/src/pages/adminContacts.js');
      const container = document.getElementById('submissionsContainer');
      const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const escape = (text) => String(text).replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);
      const timings = { load: [], render: [], parser: [] };
      let longest = 0;
      new PerformanceObserver((list) => list.getEntries().forEach((e) => { longest = Math.max(longest, e.duration); }))
        .observe({ type: 'longtask' });
      for (let run = 0; run < runs; run += 1) {
        let started = performance.now();
        await window.loadSubmissions();
        container.offsetHeight; // eslint-disable-line no-unused-expressions
        await painted();
        timings.load.push(performance.now() - started);

        const client = window.supabase.createClient(window.QUILLORBIT_BUILD_CONFIG.auth.url, window.QUILLORBIT_BUILD_CONFIG.auth.anonKey,
          { auth: { detectSessionInUrl: false } });
        const { data } = await client.from('contact_submissions').select('*').order('created_at', { ascending: false });
        container.replaceChildren();
        await painted();
        started = performance.now();
        const { table, stop } = buildTable(data);
        container.replaceChildren(table);
        container.offsetHeight; // eslint-disable-line no-unused-expressions
        await painted();
        timings.render.push(performance.now() - started);
        stop();

        const markup = `<table class="submissions-table"><thead><tr>${['Date', 'Name', 'Email', 'Subject', 'Message', 'Status', 'Actions'].map((t) => `<th>${t}</th>`).join('')}</tr></thead><tbody>${
          data.map((r) => `<tr><td>${escape(new Date(r.created_at).toLocaleString())}</td><td>${escape(r.name)}</td><td><a href="mailto:${escape(r.email)}">${escape(r.email)}</a></td><td>${escape(r.subject)}</td><td><div class="message-preview">${escape(r.message)}</div></td><td><span class="status-new">new</span></td><td><button type="button">View</button><button type="button">Mark Read</button></td></tr>`).join('')}</tbody></table>`;
        container.replaceChildren();
        await painted();
        started = performance.now();
        container.innerHTML = markup;
        container.offsetHeight; // eslint-disable-line no-unused-expressions
        await painted();
        timings.parser.push(performance.now() - started);
      }
      return { ...timings, longest };
    }, Number(RUNS));
    // Once more under a trace: the main thread's CPU time for the render, which other
    // processes on a busy machine do not stretch.
    await page.evaluate(async () => {
      const client = window.supabase.createClient(window.QUILLORBIT_BUILD_CONFIG.auth.url, window.QUILLORBIT_BUILD_CONFIG.auth.anonKey,
        { auth: { detectSessionInUrl: false } });
      window.benchRows = (await client.from('contact_submissions').select('*').order('created_at', { ascending: false })).data;
      document.getElementById('submissionsContainer').replaceChildren();
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    });
    await browser.startTracing(page, { categories: TASK_CATEGORIES });
    await page.evaluate(async () => {
      const { buildTable } = await import('/src/pages/adminContacts.js');
      const { table, stop } = buildTable(window.benchRows);
      document.getElementById('submissionsContainer').replaceChildren(table);
      table.offsetHeight; // eslint-disable-line no-unused-expressions
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      stop();
    });
    const renderCpu = mainThreadTasks(JSON.parse(await browser.stopTracing())).reduce((sum, t) => sum + t.cpu, 0);
    const render = median(figures.render);
    const parser = median(figures.parser);
    console.log(`admin list, ${COUNT} messages (median of ${RUNS}, Chromium, ${load()}):`);
    console.log(`  query + render + paint: ${median(figures.load).toFixed(0)} ms`);
    console.log(`  render + paint after loading: ${render.toFixed(0)} ms (goal < 300 ms; one more, traced: ${renderCpu.toFixed(0)} ms of main-thread CPU); the same table from markup by the browser's parser: ${parser.toFixed(0)} ms; ratio ${(render / parser).toFixed(2)}`);
    console.log(`  longest main-thread task seen (the parser's included): ${figures.longest.toFixed(0)} ms`);
  } finally {
    await browser.close();
    await standin.stop();
  }
}

async function databaseTest() {
  const started = performance.now();
  const cluster = await startCluster();
  await cluster.stop();
  const lifecycle = performance.now() - started;
  const testStarted = performance.now();
  const run = spawnSync(process.execPath, ['--test', path.join(import.meta.dirname, '..', 'db', 'rules.test.mjs')], { encoding: 'utf8' });
  const whole = performance.now() - testStarted;
  if (run.status !== 0) throw new Error(`the database rules test failed:\n${run.stdout}${run.stderr}`);
  console.log(`database rules test on PostgreSQL and the stand-in (${load()}):`);
  console.log(`  whole test, cluster creation included: ${(whole / 1000).toFixed(1)} s (goal < 20 s); `
    + `creating, starting and stopping the cluster alone: ${(lifecycle / 1000).toFixed(1)} s; ratio ${(whole / lifecycle).toFixed(2)}`);
}

await adminList();
await databaseTest();
