// What the browser checks share: the headless Chromium they drive, the test
// server they start, waiting, and running named checks so that one failure
// does not hide the others.
'use strict';

const { chromium } = require('playwright-core');
const { spawn } = require('child_process');

// Nothing the page does not need: no network of Chromium's own, no GPU.
const CHROMIUM_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run'];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function launchChromium() {
  return chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_ARGS });
}

async function waitFor(check, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const last = await check();
    if (last) return last;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Starts viewer_test_server with `args`; resolves once it prints the port it
// took, with the process, the port and the page's address.
function startServer(serverBin, args) {
  const proc = spawn(serverBin, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /PORT (\d+)/.exec(out);
      if (m) resolve({ proc, port: Number(m[1]), base: `http://127.0.0.1:${m[1]}` });
    });
    proc.on('exit', (code) => reject(new Error(`server ended with ${code}`)));
  });
}

// Ends the server through its standard input and waits for it to exit.
async function stopServer(proc) {
  proc.stdin.end();
  if (proc.exitCode === null) await new Promise((resolve) => proc.on('exit', resolve));
}

// Runs checks one after another, printing "ok" or "FAIL" with the reason;
// `failures` names the ones that failed.
function checkRunner() {
  const failures = [];
  const run = async (name, fn) => {
    try {
      await fn();
      console.log(`ok   ${name}`);
    } catch (e) {
      failures.push(name);
      console.log(`FAIL ${name}: ${e.stack || e}`);
    }
  };
  return { run, failures };
}

// The exit of a check script: 1 when any check failed.
function finish(failures) {
  if (failures.length) {
    console.log(`${failures.length} check(s) failed`);
    process.exit(1);
  }
}

module.exports = { CHROMIUM_ARGS, sleep, launchChromium, waitFor, startServer, stopServer, checkRunner, finish };
