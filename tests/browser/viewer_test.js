// The lyrics viewer page in headless Chromium, against the real server
// playing a real karaoke song through the router to a silent output.
//
//   node viewer_test.js SERVER_BINARY SONG_A SONG_B SONG_C OUTPUT_DIR
//
// SONG_A is tests/browser/data/viewer_karaoke.kar (see make_viewer_songs.py
// for its timing); SONG_B is the song "Next" goes to; SONG_C, after it, has
// no chord events. Screenshots of the page are left in OUTPUT_DIR.
'use strict';

const assert = require('assert/strict');
const path = require('path');
const support = require('./browser_support');

const { sleep, waitFor, checkRunner, finish } = support;

const [serverBin, songA, songB, songC, outDir] = process.argv.slice(2);
const TOKEN = 'band-token-1';
const SUNG = 'rgb(255, 85, 85)';
const COMING = 'rgb(255, 255, 255)';

const startServer = (extra = []) => support.startServer(serverBin, ['--token', TOKEN, ...extra, songA, songB, songC]);

async function apiState(base) {
  const response = await fetch(`${base}/api/lyrics`);
  return response.json();
}

// The small state the page polls.
async function liveState(base) {
  const response = await fetch(`${base}/api/state`);
  return response.json();
}

// ---- Checks while the song plays from its start (no token) ----------------

// Samples the page every 50 ms from inside, so that a busy test process
// cannot miss what the page showed.
function installRecorder() {
  const rec = { pill: [], sung: [], chords: [] };
  window.__record = rec;
  setInterval(() => {
    const pill = document.getElementById('countdownPill');
    rec.pill.push({ visible: getComputedStyle(pill).display !== 'none', text: pill.textContent,
      opacity: Number(pill.style.opacity || 1), elapsed: document.getElementById('timeCurrent').textContent });

    const spans = Array.from(document.querySelectorAll('#lyricsText .lyricLine'))
      .slice(0, 2)
      .flatMap((line) => Array.from(line.querySelectorAll('.seg')));
    rec.sung.push(spans.map((s) => getComputedStyle(s).color));

    const chords = Array.from(document.querySelectorAll('#chordInner .chord'));
    const active = chords.findIndex((c) => c.classList.contains('active'));
    if (active >= 0) {
      const bar = document.getElementById('chordBar').getBoundingClientRect();
      const box = chords[active].getBoundingClientRect();
      const visible = chords.map((c) => getComputedStyle(c).display !== 'none');
      rec.chords.push({
        label: chords[active].querySelector('.chordName').textContent,
        shown: visible[active] && box.left >= bar.left - 1 && box.right <= bar.right + 1,
        someHidden: visible.includes(false),
        first: visible.indexOf(true),
      });
    }
  }, 50);
}

// The first two lines while they are sung: every syllable turns from white
// to red in order and stays red.
function checkSyllablesTurnRed(rec) {
  const samples = rec.sung.filter((s) => s.length === 6);
  assert.ok(samples.length > 20, 'the first two lines were shown');
  const counts = samples.map((s) => s.filter((c) => c === SUNG).length);
  for (let i = 1; i < counts.length; i++) assert.ok(counts[i] >= counts[i - 1], 'sung syllables never turn back');
  // Syllables come 500 ms apart and polls every 170 ms: most steps are seen
  // on their own even when a loaded machine delays a poll now and then.
  const steps = [...new Set(counts)];
  assert.ok(steps.length >= 5 && steps[0] === 0, `syllables turn red one by one (${steps})`);
  for (const sample of samples) {
    const firstWhite = sample.indexOf(COMING);
    if (firstWhite >= 0) assert.ok(sample.slice(firstWhite).every((c) => c === COMING), 'red only up to the voice');
  }
}

// The 7.5 s gap before 11.0 s: the badge counts down one number at a time,
// fades in its last second and is gone when the voice comes back.
function checkCountdown(rec) {
  const shown = [];
  let fadedZero = false;
  let goneAfterVoice = false;
  for (const s of rec.pill) {
    if (s.visible) {
      if (shown[shown.length - 1] !== s.text) shown.push(s.text);
      if (s.text === '00' && s.opacity < 0.95) fadedZero = true;
    } else if (shown.length > 0 && s.elapsed >= '00:11') {
      goneAfterVoice = true;
    }
  }
  assert.ok(shown.length >= 6, `the badge counted down (${shown.join(' ')})`);
  for (let i = 1; i < shown.length; i++) {
    assert.equal(Number(shown[i]), Number(shown[i - 1]) - 1, `no number skipped (${shown.join(' ')})`);
  }
  // 7.5 s are left when "you" is sung: the first poll after it shows 07,
  // or 06 when that poll came late.
  assert.ok(shown[0] === '07' || shown[0] === '06', `the count starts at the seconds left (${shown[0]})`);
  assert.equal(shown[shown.length - 1], '00');
  assert.ok(fadedZero, 'the badge fades out during the last second');
  assert.ok(goneAfterVoice, 'the badge is removed once the voice is back');
}

// A phone-wide strip cannot show seven chords: whatever is hidden, the
// active chord stays visible while the song moves through several chords.
// A fit runs in the animation frame after a poll, so only a chord hidden in
// two samples in a row counts as hidden.
function checkChordStripKeepsActiveChord(rec) {
  const samples = rec.chords;
  assert.ok(samples.length > 50, 'chords were shown');
  for (let i = 1; i < samples.length; i++) {
    assert.ok(samples[i].shown || samples[i - 1].shown, `active chord ${samples[i].label} is visible`);
  }
  assert.ok(samples.some((s) => s.someHidden), 'the strip was too narrow for all chords');
  const actives = new Set(samples.map((s) => s.label));
  assert.ok(actives.size >= 5, `the active chord moved on (${[...actives]})`);
  assert.ok(new Set(samples.map((s) => s.first)).size >= 2, 'the window moved with the active chord');
}

async function checkTextIsNotMarkup(page) {
  const r = await page.evaluate(() => ({
    bold: document.querySelectorAll('#lyricsText b').length,
    literal: Array.from(document.querySelectorAll('#lyricsText .seg')).some((s) => s.textContent === '<b>'),
  }));
  assert.equal(r.bold, 0, 'lyric text never becomes markup');
  assert.ok(r.literal, 'the angle brackets are shown as text');
}

async function checkNoControlsWithoutToken(page) {
  const hidden = () => page.evaluate(() => document.getElementById('controlsBar').hidden);
  assert.ok(await hidden());
  await page.locator('#statusIndicator').dblclick();
  const title = page.locator('#title');
  await title.hover();
  await page.mouse.down();
  await sleep(1100);
  await page.mouse.up();
  assert.ok(await hidden(), 'no gesture shows the controls without a token');
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('toast')).display), 'none');
}

// A failed poll keeps what is shown; the next good one updates the page.
async function checkFailedPollsKeepContent(page) {
  await page.route('**/api/state?*', (route) => route.abort());
  await sleep(300);
  const frozen = await page.textContent('#timeCurrent');
  const title = await page.textContent('#title');
  await sleep(1300);
  assert.equal(await page.textContent('#timeCurrent'), frozen, 'nothing moves while polls fail');
  assert.equal(await page.textContent('#title'), title);
  await page.unroute('**/api/state?*');
  await waitFor(async () => (await page.textContent('#timeCurrent')) !== frozen, 3000, 'polling to resume');
}

// ---- Remote controls (with the token), after the playback checks ----------

// The last toast the page showed. Recorded as it appears, because a loaded
// machine can take longer than the toast's 1.5 s to get here.
async function toastText(page) {
  return page.evaluate(() => window.__toasts[window.__toasts.length - 1] || '');
}

function recordToasts() {
  window.__toasts = [];
  document.addEventListener('DOMContentLoaded', () => {
    const t = document.getElementById('toast');
    new MutationObserver(() => window.__toasts.push(t.textContent))
      .observe(t, { childList: true, characterData: true, subtree: true });
  });
}

// The song is 40 s long; on a loaded machine the checks before these can
// outlast it, so they start it again.
async function restartSong(base) {
  for (const cmd of ['stop', 'play']) {
    assert.equal((await fetch(`${base}/api/control?cmd=${cmd}&token=${TOKEN}`)).status, 200);
  }
  await waitFor(async () => (await apiState(base)).playing === true, 3000, 'the song to play again');
}

async function checkWrongTokenChangesNothing(browser, base) {
  await restartSong(base);
  const page = await browser.newPage();
  await page.goto(`${base}/?token=wrong`);
  const before = await apiState(base);
  await page.click('#btnTransUp');
  await page.click('#btnPlay');
  await sleep(500);
  const after = await apiState(base);
  assert.equal(after.transpose, before.transpose);
  assert.equal(after.playing, before.playing);
  await page.close();
}

async function checkControls(browser, base) {
  await restartSong(base);
  const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
  await page.addInitScript(recordToasts);
  await page.goto(`${base}/?token=${encodeURIComponent(TOKEN)}`);
  const shown = () => page.evaluate(() => !document.getElementById('controlsBar').hidden);
  await waitFor(shown, 2000, 'the controls bar');
  assert.equal(await toastText(page), 'Controls: ON');
  const names = await page.evaluate(() =>
    Array.from({ length: 8 }, (_, i) => document.getElementById('familySlider' + i))
      .map((s) => s.closest('.fam').querySelector('.famName').textContent));
  assert.deepEqual(names, ['Drums', 'Bass', 'Guitar', 'Keys', 'Strings', 'Winds', 'FX', 'Melody']);

  // Double tap on the status hides the bar; a long press on the title shows it.
  // Two taps must land within 420 ms; on a loaded machine the pair can
  // arrive further apart and count as two single taps, so try again then.
  for (let attempt = 1; ; attempt++) {
    await page.locator('#statusIndicator').dblclick();
    try {
      await waitFor(async () => !(await shown()), 1500, 'the bar to hide');
      break;
    } catch (e) {
      if (attempt === 3) throw e;
    }
  }
  assert.equal(await toastText(page), 'Controls: OFF');
  await page.locator('#title').hover();
  await page.mouse.down();
  await sleep(200);
  await page.mouse.up();
  await sleep(900);
  assert.equal(await shown(), false, 'a short press does nothing');
  await page.mouse.down();
  await sleep(1100);
  await page.mouse.up();
  assert.ok(await shown(), 'a long press on the title shows the bar');
  assert.equal(await toastText(page), 'Controls: ON');

  // Every button and slider reaches the router.
  const start = await apiState(base);
  assert.equal(start.playing, true);
  await page.click('#btnTransUp');
  await waitFor(async () => (await apiState(base)).transpose === start.transpose + 1, 2000, 'transpose +1');
  await page.click('#btnTransDown');
  await page.click('#btnTransDown');
  await waitFor(async () => (await apiState(base)).transpose === start.transpose - 1, 2000, 'transpose -1');
  await waitFor(async () => (await page.textContent('#btnTransVal')) === String(start.transpose - 1), 2000,
    'the pill to show the transpose');

  // The tempo pill: steps of 1 %, the percentage and bpm shown, a double
  // tap on the value back to 100 %.
  assert.equal((await liveState(base)).tempo, 100);
  await page.click('#btnTempoUp');
  await page.click('#btnTempoUp');
  await page.click('#btnTempoDown');
  await waitFor(async () => (await liveState(base)).tempo === 101, 2000, 'tempo 101 %');
  await waitFor(async () => (await page.textContent('#btnTempoVal')).startsWith('101%'), 2000,
    'the pill to show 101%');
  await page.locator('#btnTempoVal').dblclick();
  await waitFor(async () => (await liveState(base)).tempo === 100, 2000, 'tempo back to 100 %');

  await page.locator('#familySlider2').fill('40');
  await waitFor(async () => (await apiState(base)).family[2] === 40, 2000, 'family volume 2 = 40');
  // A poll already on its way may still carry the old value once.
  await waitFor(async () => (await page.textContent('#familyValue2')) === '40', 2000, 'the slider to show 40');

  await page.click('#btnPlay');
  await waitFor(async () => (await apiState(base)).playing === false, 2000, 'pause');
  await waitFor(async () => (await page.textContent('#statusIndicator')) === 'STOPPED', 2000, 'STOPPED');
  await page.click('#btnPlay');
  await waitFor(async () => (await apiState(base)).playing === true, 2000, 'resume');
  await waitFor(async () => (await page.textContent('#statusIndicator')) === 'PLAYING', 2000, 'PLAYING');

  await page.click('#btnStop');
  await waitFor(async () => {
    const s = await apiState(base);
    return s.playing === false && s.elapsed === 0;
  }, 2000, 'stop');
  await page.click('#btnNext');
  await waitFor(async () => (await apiState(base)).title === path.basename(songB), 3000, 'the next song');
  await waitFor(async () => (await page.textContent('#title')) === path.basename(songB), 2000, 'the new title');
  await page.close();
}

// A song without chord events: the strip shows the chords found in its
// notes, and marks them as found; a song with chord events has no mark.
async function checkDetectedChords(browser, base) {
  const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
  await page.goto(base);
  const marked = () => page.evaluate(() => document.getElementById('chordBar').classList.contains('detected'));
  const labels = () => page.evaluate(() =>
    Array.from(document.querySelectorAll('#chordInner .chordName')).map((e) => e.textContent));
  // Whichever song the checks before left loaded names its chords.
  await waitFor(async () => (await labels()).length > 0, 3000, 'the chords of a song with chord events');
  assert.equal(await marked(), false, 'chords from the file carry no mark');
  for (let i = 0; i < 3 && (await apiState(base)).title !== path.basename(songC); i++) {
    const title = (await apiState(base)).title;
    const next = await fetch(`${base}/api/control?cmd=next&token=${TOKEN}`);
    assert.equal(next.status, 200);
    await waitFor(async () => (await apiState(base)).title !== title, 3000, 'the next song');
  }
  await waitFor(async () => (await apiState(base)).chords_detected === true, 5000, 'chords found in the notes');
  await waitFor(async () => (await labels()).join(' ') === 'C Am F G C Am F', 3000, 'the found chords on the page');
  assert.ok(await marked(), 'found chords are marked');
  const mark = await page.evaluate(() => getComputedStyle(document.getElementById('chordBar'), '::after').content);
  assert.ok(mark && mark !== 'none', `the mark is shown (${mark})`);
  await page.screenshot({ path: path.join(outDir, 'viewer_detected.png') });
  await page.close();
}

// A router whose output is missing: the page says so in place of STOPPED or
// PLAYING, in red, while a router with an output is not flagged.
async function checkNoOutput(browser, base) {
  assert.equal((await liveState(base)).no_output, false);
  const { proc, base: deadBase } = await startServer(['--no-output']);
  try {
    const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
    await page.goto(deadBase);
    await waitFor(async () => (await page.textContent('#statusIndicator')) === 'NO OUTPUT', 3000, 'NO OUTPUT');
    assert.equal((await liveState(deadBase)).no_output, true);
    const colour = await page.evaluate(() => getComputedStyle(document.getElementById('statusIndicator')).color);
    assert.equal(colour, 'rgb(255, 85, 85)');
    await page.close();
  } finally {
    proc.stdin.end();
  }
}

// ---- Run ------------------------------------------------------------------

async function main() {
  const browser = await support.launchChromium();
  const { proc, base } = await startServer();
  const { run, failures } = checkRunner();
  try {
    const tablet = await browser.newPage({ viewport: { width: 1024, height: 768 } });
    const phone = await browser.newPage({ viewport: { width: 390, height: 844 } });
    await Promise.all([tablet.goto(base), phone.goto(base)]);
    await Promise.all([tablet.evaluate(installRecorder), phone.evaluate(installRecorder)]);

    // The song waits for the pages: it starts through the remote control.
    const started = await fetch(`${base}/api/control?cmd=play&token=${TOKEN}`);
    assert.equal(started.status, 200);
    await waitFor(async () => (await apiState(base)).elapsed >= 7.0, 15000, 'the gap');
    await tablet.screenshot({ path: path.join(outDir, 'viewer.png') });
    await waitFor(async () => (await apiState(base)).elapsed >= 12.2, 15000, 'the voice after the gap');
    const [tabletRec, phoneRec] = await Promise.all([tablet.evaluate(() => window.__record),
      phone.evaluate(() => window.__record)]);

    await run('syllables turn red as they are sung', () => checkSyllablesTurnRed(tabletRec));
    await run('countdown counts down without skipping', () => checkCountdown(tabletRec));
    await run('chord strip keeps the active chord visible', () => checkChordStripKeepsActiveChord(phoneRec));
    await run('lyric text is shown as text', () => checkTextIsNotMarkup(tablet));
    await run('no controls without a token', () => checkNoControlsWithoutToken(tablet));
    await run('failed polls keep the content', () => checkFailedPollsKeepContent(tablet));
    await run('a wrong token changes nothing', () => checkWrongTokenChangesNothing(browser, base));
    await run('controls bar, gestures and buttons', () => checkControls(browser, base));
    await run('chords found in the notes are shown and marked', () => checkDetectedChords(browser, base));
    await run('a missing output is shown as NO OUTPUT', () => checkNoOutput(browser, base));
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
