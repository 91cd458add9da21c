// The viewer page as tablets on a stage network use it, in headless
// Chromium against the real server playing a real karaoke song: what each
// poll costs on the wire, what the page shows when the server is out of
// reach, how closely its syllables follow the song, and the controls on a
// phone.
//
//   node viewer_tablet_test.js SERVER_BINARY SONG_A SONG_B OUTPUT_DIR
//
// SONG_A is tests/browser/data/viewer_karaoke.kar (see make_viewer_songs.py
// for its timing). Figures are printed; screenshots are left in OUTPUT_DIR.
'use strict';

const net = require('net');
const assert = require('assert/strict');
const path = require('path');
const support = require('./browser_support');

const { sleep, waitFor, checkRunner, finish } = support;

const [serverBin, songA, songB, outDir] = process.argv.slice(2);
const TOKEN = 'tablet-token-3';

const startServer = () => support.startServer(serverBin, ['--token', TOKEN, songA, songB]);

// A TCP relay between the page and the server that counts what crosses it:
// the bytes of the HTTP exchanges as the Wi-Fi carries them (TCP/IP headers
// aside), the connections and the requests per path. `cut` makes it drop
// every connection and refuse new ones, like a tablet that lost the network.
function startRelay(port) {
  const stats = { up: 0, down: 0, connections: 0, state: 0, song: 0, cut: false };
  const open = new Set();
  const server = net.createServer((client) => {
    if (stats.cut) {
      client.destroy();
      return;
    }
    stats.connections++;
    const upstream = net.connect(port, '127.0.0.1');
    client.setNoDelay(true);
    upstream.setNoDelay(true);
    open.add(client);
    open.add(upstream);
    client.on('data', (d) => {
      stats.up += d.length;
      const text = d.toString('latin1');
      stats.state += (text.match(/^GET \/api\/state/gm) || []).length;
      stats.song += (text.match(/^GET \/api\/song/gm) || []).length;
      upstream.write(d);
    });
    upstream.on('data', (d) => {
      stats.down += d.length;
      client.write(d);
    });
    for (const [a, b] of [[client, upstream], [upstream, client]]) {
      a.on('close', () => {
        open.delete(a);
        b.destroy();
      });
      a.on('error', () => {});
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        stats,
        base: `http://127.0.0.1:${server.address().port}`,
        cut(on) {
          stats.cut = on;
          if (on) for (const s of open) s.destroy();
        },
        close() { server.close(); },
      });
    });
  });
}

async function apiState(base) {
  const response = await fetch(`${base}/api/lyrics`);
  return response.json();
}

async function control(base, cmd) {
  const response = await fetch(`${base}/api/control?cmd=${cmd}&token=${TOKEN}`);
  assert.equal(response.status, 200);
}

// The song starts from its beginning.
async function restartSong(base) {
  await control(base, 'stop');
  await control(base, 'play');
  await waitFor(async () => {
    const s = await apiState(base);
    return s.playing === true && s.elapsed < 1.0;
  }, 3000, 'the song to play from its start');
}

const chordLabels = (page) => page.evaluate(() =>
  Array.from(document.querySelectorAll('#chordInner .chordName')).map((e) => e.textContent).join(' '));

// ---- Few bytes per poll ----------------------------------------------------

// In steady state a poll is one small request and answer on a connection
// kept open; the song's text crosses once, and once more when a transpose
// changes its chords.
async function checkBytesPerPoll(browser, base) {
  const relay = await startRelay(Number(new URL(base).port));
  const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
  try {
    await page.goto(relay.base);
    await restartSong(base);
    await waitFor(async () => (await chordLabels(page)).length > 0, 3000, 'the chords');
    await sleep(1000);
    const before = { ...relay.stats };
    await sleep(4000);
    const after = { ...relay.stats };
    const polls = after.state - before.state;
    const bytes = (after.up - before.up) + (after.down - before.down);
    const perPoll = bytes / polls;
    console.log(`steady state: ${polls} polls in 4 s, ${(after.up - before.up) / polls} bytes up and ` +
      `${(after.down - before.down) / polls} bytes down per poll, ${perPoll.toFixed(0)} bytes in all; ` +
      `${after.connections - before.connections} new connections`);
    assert.ok(polls >= 15, `the page polled (${polls} polls in 4 s)`);
    assert.ok(perPoll <= 1024, `at most 1 KB per poll on the wire (${perPoll.toFixed(0)} bytes)`);
    assert.equal(after.connections - before.connections, 0, 'the polls reuse their connection');
    assert.equal(after.song - before.song, 0, 'the song text is not fetched again while it stays the same');

    const labels = await chordLabels(page);
    const transpose = (await apiState(base)).transpose;
    await control(base, 'trans_up');
    await waitFor(async () => (await chordLabels(page)) !== labels, 2000, 'the transposed chords on the page');
    await sleep(500);
    assert.equal(relay.stats.song - after.song, 1, 'one fetch of the song after a transpose');
    await fetch(`${base}/api/control?cmd=trans_set&value=${transpose}&token=${TOKEN}`);
  } finally {
    await page.close();
    relay.close();
  }
}

// ---- Out of date --------------------------------------------------------

const offlineBar = (page) => page.evaluate(() => {
  const bar = document.getElementById('offlineBar');
  const box = document.getElementById('lyricsBox').getBoundingClientRect();
  const r = bar.getBoundingClientRect();
  const style = getComputedStyle(bar);
  return {
    shown: style.display !== 'none' && r.height > 0,
    text: bar.textContent,
    overLyrics: r.bottom > box.top && r.top < box.bottom && r.width >= box.width * 0.9,
    rect: [r.top, r.bottom, r.width, box.top, box.bottom, box.width],
    background: style.backgroundColor,
  };
});

// A page that loses the server, or whose song claims to play but stands
// still, says so over the lyrics after a second, counts the seconds, and
// clears with the next good poll.
async function checkOfflineBar(browser, base) {
  const relay = await startRelay(Number(new URL(base).port));
  const page = await browser.newPage({ viewport: { width: 820, height: 1180 } });
  try {
    await page.goto(relay.base);
    await restartSong(base);
    await waitFor(async () => (await page.textContent('#statusIndicator')) === 'PLAYING', 3000, 'PLAYING');
    for (let i = 0; i < 15; i++) {
      assert.equal((await offlineBar(page)).shown, false, 'no bar while the polls come');
      await sleep(100);
    }

    relay.cut(true);
    const lost = Date.now();
    await waitFor(async () => (await offlineBar(page)).shown, 2500, 'the offline bar');
    const after = Date.now() - lost;
    assert.ok(after >= 800, `the bar waits about a second (${after} ms)`);
    const first = await offlineBar(page);
    assert.match(first.text, /^OFFLINE \u2014 last update \d+ s ago$/);
    assert.ok(first.overLyrics, `the bar lies over the lyrics (${JSON.stringify(first)})`);
    assert.match(first.background, /^rgba?\((\d+), \1, \1/, `a grey bar (${first.background})`);
    await page.screenshot({ path: path.join(outDir, 'tablet_offline.png') });
    await sleep(2100);
    const later = await offlineBar(page);
    const seconds = (text) => Number(/(\d+) s ago/.exec(text)[1]);
    assert.ok(seconds(later.text) >= seconds(first.text) + 2, `the age counts on (${first.text} / ${later.text})`);
    assert.ok(seconds(later.text) >= 3, `counted from the last good poll (${later.text})`);

    relay.cut(false);
    await waitFor(async () => !(await offlineBar(page)).shown, 2000, 'the bar to go with the next good poll');

    // Answers that keep coming but whose song stands still while "playing".
    const frozen = await (await fetch(`${base}/api/state`)).json();
    frozen.playing = true;
    await page.route('**/api/state?*', (route) => route.fulfill({ status: 200, contentType: 'application/json',
      body: JSON.stringify(frozen) }));
    const stood = Date.now();
    await waitFor(async () => (await offlineBar(page)).shown, 2500, 'the bar over a song that stands still');
    assert.ok(Date.now() - stood >= 800, 'after about a second');
    await page.unroute('**/api/state?*');
    await waitFor(async () => !(await offlineBar(page)).shown, 2000, 'the bar to go when the song moves');
  } finally {
    await page.close();
    relay.close();
  }
}

// ---- The page's clock against the song's ---------------------------------

// The moment (Date.now() ms) the song was at 0, from polls of the server:
// the poll with the shortest round trip pins it best.
async function songZero(base, polls = 20) {
  let best = null;
  for (let i = 0; i < polls; i++) {
    const sent = Date.now();
    const s = await (await fetch(`${base}/api/state`)).json();
    const received = Date.now();
    if (s.playing && (best === null || received - sent < best.rtt)) {
      best = { rtt: received - sent, zero: (sent + received) / 2 - s.elapsed * 1000 };
    }
    await sleep(10);
  }
  assert.ok(best, 'the song plays');
  return best;
}

// Notes, in the page, the frame in which each syllable turns sung and each
// chord turns active: the time of the frame (requestAnimationFrame's clock,
// on the wall clock) whose drawing made the change.
function installPaintRecorder() {
  const rec = { sung: [], chords: [] };
  window.__paint = rec;
  const frameTime = () => performance.timeOrigin + document.timeline.currentTime;
  // Armed once the page shows the restarted song (nothing sung yet): what
  // it drew from before the restart is not timed.
  const nothingSung = () => document.querySelectorAll('#lyricsText .seg.sung').length === 0;
  let armed = nothingSung();
  new MutationObserver((changes) => {
    if (!armed) {
      armed = nothingSung();
      if (!armed) return;
    }
    const wall = frameTime();
    for (const m of changes) {
      const el = m.target;
      if (el.classList.contains('seg') && el.classList.contains('sung')) {
        const spans = Array.from(document.querySelectorAll('#lyricsText .seg'));
        rec.sung.push({ index: spans.indexOf(el), wall });
      } else if (el.classList.contains('chord') && el.classList.contains('active') &&
                 !(m.oldValue || '').includes('active')) {
        rec.chords.push({ label: el.querySelector('.chordName').textContent, wall });
      }
    }
  }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['class'], attributeOldValue: true });
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];
}

// Pages at offsets 0 and +500 ms, each in a context of its own (the offset
// is kept per browser profile): every syllable must turn sung, and every
// chord active, in the frame its time (plus the offset) falls in.
// The page's goals (syllables and chords within 30 ms at p90, no syllable
// more than 60 ms late) are speed goals: they are checked only with
// TOLVO_TIMING_GOALS=1 (bench/server/page_timing.sh, on a quiet machine). The
// test run shares two cores with other tests, so there it checks what tells
// the page's own clock from the old poll-driven colouring, which was one poll
// (about 170 ms) late: the median within 40 ms and p90 within 100 ms.
const TIMING_GOALS = process.env.TOLVO_TIMING_GOALS === '1';
const LIMITS = TIMING_GOALS ? { p50: 30, p90: 30, max: 60 } : { p50: 40, p90: 100, max: 400 };

// The benchmark also times a stage of 1, 5 or 20 pages polling at once
// (TOLVO_TIMING_PAGES), their offsets alternating between 0 and +500 ms.
const TIMING_PAGES = Math.max(1, Number(process.env.TOLVO_TIMING_PAGES) || 2);

async function checkTiming(browser, base) {
  const offsets = Array.from({ length: TIMING_PAGES }, (_, i) => (i % 2 ? 500 : 0));
  const pages = [];
  for (const offset of offsets) {
    const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
    await context.addInitScript((ms) => window.localStorage.setItem('tolvo.offsetMs', String(ms)), offset);
    const page = await context.newPage();
    await page.goto(base);
    pages.push({ offset, page, context });
  }
  try {
    await restartSong(base);
    await Promise.all(pages.map((p) => p.page.evaluate(installPaintRecorder)));
    const zeroBefore = await songZero(base);
    const song = await (await fetch(`${base}/api/song`)).json();
    const times = song.lines.flat().filter((seg) => seg.text).map((seg) => seg.t);
    const chordStarts = song.chords.map((c) => c.start);
    await waitFor(async () => (await apiState(base)).elapsed >= 21.0, 30000, 'the song to pass 21 s');
    const zeroAfter = await songZero(base);
    const zero = (zeroBefore.zero + zeroAfter.zero) / 2;
    console.log(`song clock pinned to ${zeroBefore.rtt} and ${zeroAfter.rtt} ms round trips, ` +
      `${(zeroAfter.zero - zeroBefore.zero).toFixed(1)} ms apart`);

    // Every page's figures are printed before any verdict.
    const problems = [];
    const expect = (ok, what) => { if (!ok) problems.push(what); };
    for (const { offset, page } of pages) {
      const rec = await page.evaluate(() => window.__paint);
      const late = new Map();
      for (const e of rec.sung) {
        const t = times[e.index];
        if (t === undefined || t < 0.9 || late.has(e.index)) continue;
        const ms = e.wall - (zero + (t + offset / 1000) * 1000);
        if (Math.abs(ms) < 1000) late.set(e.index, ms);
      }
      const chordLate = [];
      for (const e of rec.chords) {
        const position = (e.wall - zero) / 1000 - offset / 1000;
        const start = chordStarts.reduce((a, b) => (Math.abs(b - position) < Math.abs(a - position) ? b : a));
        if (start >= 0.9) chordLate.push((position - start) * 1000);
      }
      const lates = [...late.values()];
      const slow = [...late].filter(([, ms]) => ms > 30).map(([i, ms]) => `${times[i]} s: ${ms.toFixed(0)} ms`);
      if (slow.length) console.log(`offset ${offset} ms: late syllables ${slow.join(', ')}`);
      const fmt = (v) => (Number.isFinite(v) ? v.toFixed(1) : '?');
      console.log(`offset ${offset} ms: ${lates.length} syllables late by p50 ${fmt(percentile(lates, 0.5))}, ` +
        `p90 ${fmt(percentile(lates, 0.9))}, max ${fmt(Math.max(...lates))}, min ${fmt(Math.min(...lates))} ms; ` +
        `${chordLate.length} chords late by p50 ${fmt(percentile(chordLate, 0.5))}, ` +
        `p90 ${fmt(percentile(chordLate, 0.9))}, max ${fmt(Math.max(...chordLate))} ms`);
      expect(lates.length >= 20, `syllables were seen turning sung (${lates.length})`);
      expect(percentile(lates, 0.5) <= LIMITS.p50, `offset ${offset}: syllables within ${LIMITS.p50} ms at p50`);
      expect(percentile(lates, 0.9) <= LIMITS.p90, `offset ${offset}: syllables within ${LIMITS.p90} ms at p90`);
      expect(Math.max(...lates) <= LIMITS.max, `offset ${offset}: no syllable more than ${LIMITS.max} ms late`);
      expect(Math.min(...lates) >= -30, `offset ${offset}: no syllable early`);
      expect(chordLate.length >= 10, `chords were seen turning active (${chordLate.length})`);
      expect(percentile(chordLate, 0.5) <= LIMITS.p50, `offset ${offset}: chords within ${LIMITS.p50} ms at p50`);
      expect(percentile(chordLate, 0.9) <= LIMITS.p90, `offset ${offset}: chords within ${LIMITS.p90} ms at p90`);
    }
    assert.deepStrictEqual(problems, [], 'every page on time');
  } finally {
    for (const p of pages) await p.context.close();
  }
}

// ---- The phone with the token --------------------------------------------

const PHONE = { width: 390, height: 844 };
const CONTROL_IDS = ['btnStop', 'btnNext', 'btnTransUp', 'btnTransDown', 'btnPlay',
  ...Array.from({ length: 8 }, (_, i) => `familySlider${i}`)];

// Scrolls a control into view inside the bar and tells whether a finger on
// its centre hits it, inside the screen and the bar's visible part.
function reach(id) {
  const el = document.getElementById(id);
  el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  const r = el.getBoundingClientRect();
  const bar = document.getElementById('controlsBar').getBoundingClientRect();
  const x = r.left + r.width / 2;
  const y = r.top + r.height / 2;
  const hit = document.elementFromPoint(x, y);
  return { id, height: r.height, inBar: y > bar.top && y < bar.bottom,
    onScreen: r.left >= 0 && r.right <= window.innerWidth && r.top >= 0 && r.bottom <= window.innerHeight,
    hittable: hit === el || el.contains(hit) };
}

async function checkPhoneControls(browser, base) {
  const page = await browser.newPage({ viewport: PHONE });
  const sizes = () => page.evaluate(() => ({
    bar: document.getElementById('controlsBar').hidden ? 0 : document.getElementById('controlsBar').getBoundingClientRect().height,
    lyrics: document.getElementById('lyricsBox').getBoundingClientRect().height,
  }));
  try {
    await page.goto(`${base}/?token=${TOKEN}`);
    await waitFor(async () => (await sizes()).bar > 0, 3000, 'the controls bar');
    await waitFor(async () => (await chordLabels(page)).length > 0, 3000, 'the chords');
    const open = await sizes();
    await page.screenshot({ path: path.join(outDir, 'tablet_phone_controls.png') });
    console.log(`390x844 with token: controls bar ${open.bar.toFixed(0)} px ` +
      `(${(100 * open.bar / PHONE.height).toFixed(1)} %), lyrics ${open.lyrics.toFixed(0)} px`);
    assert.ok(open.bar <= 0.25 * PHONE.height, `the bar takes at most a quarter (${open.bar.toFixed(0)} px)`);
    for (const id of CONTROL_IDS) {
      const c = await page.evaluate(reach, id);
      assert.ok(c.onScreen && c.inBar && c.hittable, `${id} is reachable (${JSON.stringify(c)})`);
      assert.ok(c.height >= 44, `${id} is a fingertip high (${c.height})`);
    }
    // Reached by scrolling, a control works like any other.
    await page.locator('#familySlider7').fill('90');
    await waitFor(async () => (await apiState(base)).family[7] === 90, 2000, 'family 7 = 90');
    await fetch(`${base}/api/family?family=7&value=127&token=${TOKEN}`);

    await page.click('#btnFold');
    await waitFor(async () => (await sizes()).bar === 0, 1000, 'the bar to fold away with one tap');
    const folded = await sizes();
    assert.ok(folded.lyrics >= open.lyrics + open.bar - 1, 'the lyrics take the room');
    const fold = await page.evaluate(() => {
      const r = document.getElementById('btnFold').getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return { height: r.height, hittable: hit === document.getElementById('btnFold') };
    });
    assert.ok(fold.hittable && fold.height >= 44, 'one tap brings the bar back');
    await page.screenshot({ path: path.join(outDir, 'tablet_phone_folded.png') });
    await page.click('#btnFold');
    await waitFor(async () => (await sizes()).bar > 0, 1000, 'the bar to come back');
  } finally {
    await page.close();
  }
}

// ---- Run ------------------------------------------------------------------

async function main() {
  const browser = await support.launchChromium();
  const { proc, base } = await startServer();
  const { run, failures } = checkRunner();
  try {
    await run('at most 1 KB per poll, one connection, the song once', () => checkBytesPerPoll(browser, base));
    await run('an offline bar over the lyrics while the page is out of date', () => checkOfflineBar(browser, base));
    await run(`syllables and chords on the frame they are due, ${TIMING_PAGES} page(s) at offsets 0 and +500 ms`,
      () => checkTiming(browser, base));
    await run('a phone keeps three quarters for the lyrics and reaches every control',
      () => checkPhoneControls(browser, base));
  } finally {
    await browser.close();
    await support.stopServer(proc);
  }
  finish(failures);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
