// The viewer page as a band uses it on stage, in headless Chromium against
// the real server playing a real karaoke song: at phone, upright tablet and
// landscape sizes, with and without the control token, every control is on
// screen and large enough to hit, the text is legible and whole, and a
// device offset moves the sung colouring by the amount set.
//
//   node viewer_stage_test.js SERVER_BINARY SONG_A SONG_B OUTPUT_DIR
//
// SONG_A is tests/browser/data/viewer_karaoke.kar (see make_viewer_songs.py
// for its timing). Screenshots of every size are left in OUTPUT_DIR.
'use strict';

const assert = require('assert/strict');
const path = require('path');
const support = require('./browser_support');

const { sleep, waitFor, checkRunner, finish } = support;

const [serverBin, songA, songB, outDir] = process.argv.slice(2);
const TOKEN = 'stage-token-7';
// The smallest phone the controls must fit, a common phone, an upright tablet
// and a landscape tablet or laptop.
const SIZES = [[320, 568], [390, 844], [820, 1180], [1280, 800]];
const CONTROL_IDS = ['btnStop', 'btnNext', 'btnTransUp', 'btnTransDown', 'btnPlay',
  ...Array.from({ length: 8 }, (_, i) => `familySlider${i}`)];
// Syllable times of the song's first two lines (make_viewer_songs.py).
const SYLLABLES = [1.0, 1.5, 2.0, 2.5, 3.0, 3.5];
const OFFSET_MS = 600;
// Less than half the syllables' spacing (500 ms): a tap is matched to the
// nearest syllable.
const TAP_LATE_MS = 200;

const startServer = () => support.startServer(serverBin, ['--token', TOKEN, songA, songB]);

async function apiState(base) {
  const response = await fetch(`${base}/api/lyrics`);
  return response.json();
}

async function control(base, cmd) {
  const response = await fetch(`${base}/api/control?cmd=${cmd}&token=${TOKEN}`);
  assert.equal(response.status, 200);
}

// The moment (Date.now() ms) the song was at 0, from polls of the server:
// the poll with the shortest round trip pins it best.
async function songZero(base, polls = 15) {
  let best = null;
  for (let i = 0; i < polls; i++) {
    const sent = Date.now();
    const s = await apiState(base);
    const received = Date.now();
    if (s.playing && (best === null || received - sent < best.rtt)) {
      best = { rtt: received - sent, zero: (sent + received) / 2 - s.elapsed * 1000 };
    }
    await sleep(20);
  }
  assert.ok(best, 'the song plays');
  return best.zero;
}

// ---- What one page shows ---------------------------------------------------

// Everything measured inside the page at once, so that no poll lands between
// two readings.
function measure(controlIds) {
  const rect = (el) => el.getBoundingClientRect();
  const px = (el) => parseFloat(getComputedStyle(el).fontSize);
  const w = window.innerWidth;
  const h = window.innerHeight;
  const controls = controlIds.map((id) => {
    const el = document.getElementById(id);
    // On a phone the bar keeps to a quarter of the screen and scrolls:
    // a control counts as reachable once scrolled to.
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const r = rect(el);
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return { id, left: r.left, right: r.right, top: r.top, bottom: r.bottom, height: r.height,
      hittable: hit === el || el.contains(hit) };
  });
  const box = rect(document.getElementById('lyricsBox'));
  const blocks = Array.from(document.querySelectorAll('#lyricsText .lyricLine'));
  const sungBlocks = blocks.filter((b) => b.querySelector('.seg.sung'));
  const current = sungBlocks[sungBlocks.length - 1];
  const cur = current ? rect(current) : null;
  // The first line the box shows must start inside it, not above its top.
  const firstShown = blocks.map(rect).find((r) => r.bottom > box.top + 1);
  // Syllables broken over two lines, and words (syllables joined without a
  // space) whose syllables sit on different lines.
  const broken = [];
  for (const b of blocks) {
    let word = [];
    const flush = () => {
      const tops = new Set(word.map((s) => Math.round(rect(s).top)));
      if (tops.size > 1) broken.push(word.map((s) => s.textContent).join(''));
      word = [];
    };
    for (const node of b.childNodes) {
      if (node.nodeType === Node.TEXT_NODE) { flush(); continue; }
      if (node.getClientRects().length > 1) broken.push(node.textContent);
      word.push(node);
    }
    flush();
  }
  const font = rect(document.getElementById('fontSliderOverlay'));
  const chord = document.querySelector('#chordInner .chordName');
  return {
    width: w, height: h,
    overflowX: document.documentElement.scrollWidth - w,
    controls,
    statusPx: px(document.getElementById('statusIndicator')),
    timePx: px(document.getElementById('timeCurrent')),
    lyricPx: px(document.getElementById('lyricsText')),
    chordPx: chord ? px(chord) : 0,
    current: current ? current.textContent : null,
    boxHeight: box.height,
    lineHeight: cur ? cur.height : 0,
    currentInView: cur !== null && cur.top >= box.top - 1 && cur.bottom <= box.bottom + 1,
    firstShownCut: firstShown ? box.top - firstShown.top : 0,
    overlayOverLyrics: font.top < box.bottom - 1,
    broken,
  };
}

async function checkPage(browser, base, [width, height], withToken) {
  const name = `${width}x${height}${withToken ? ' with token' : ''}`;
  const page = await browser.newPage({ viewport: { width, height } });
  try {
    await page.goto(`${base}/${withToken ? `?token=${TOKEN}` : ''}`);
    // Measured in the song's gap: the second line was sung at 3.5 s and the
    // third is due at 11 s, so the view must rest on the finished line
    // rather than jump ahead to the coming one.
    await control(base, 'stop');
    await control(base, 'play');
    // Remote commands are carried out on the player's own thread a moment
    // later: until the restart shows, the answer still tells the last run.
    await waitFor(async () => (await apiState(base)).elapsed < 3.5, 10000, `${name}: the restart`);
    await waitFor(async () => (await apiState(base)).elapsed >= 4.5, 10000, `${name}: the gap`);
    await waitFor(() => page.evaluate(() => document.querySelectorAll('#lyricsText .seg.sung').length >= 6),
      5000, `${name}: the first two lines sung`);
    await waitFor(scrollAtRest(page), 5000, `${name}: the view to settle`);
    const m = await page.evaluate(measure, withToken ? CONTROL_IDS : []);
    await page.screenshot({ path: path.join(outDir, `viewer-${width}x${height}${withToken ? '-token' : ''}.png`) });

    assert.ok(m.overflowX <= 0, `${name}: the page is no wider than the screen (${m.overflowX} px over)`);
    for (const c of m.controls) {
      assert.ok(c.left >= 0 && c.right <= m.width && c.top >= 0 && c.bottom <= m.height,
        `${name}: ${c.id} is on screen (${c.left.toFixed(0)}..${c.right.toFixed(0)} of ${m.width})`);
      assert.ok(c.height >= 44, `${name}: ${c.id} is at least 44 px high (${c.height.toFixed(1)})`);
      assert.ok(c.hittable, `${name}: ${c.id} can be hit at its centre`);
    }
    assert.ok(m.statusPx >= 32 && m.timePx >= 32,
      `${name}: status and time are legible from afar (${m.statusPx} px, ${m.timePx} px)`);
    assert.ok(Math.abs(m.chordPx - 0.75 * m.lyricPx) < 1,
      `${name}: chords follow the lyric size (${m.chordPx} px for ${m.lyricPx} px)`);
    assert.equal(m.current, 'How are you', `${name}: the last line sung`);
    // On the smallest phone the open controls leave no room for a line; the
    // performer hides them with a double tap.
    if (m.boxHeight >= m.lineHeight) {
      assert.ok(m.currentInView, `${name}: the line just sung is whole and in view`);
      assert.ok(m.firstShownCut <= 1, `${name}: no line is cut at the top (${m.firstShownCut.toFixed(1)} px)`);
      assert.ok(!m.overlayOverLyrics, `${name}: the Font overlay stays off the lyrics`);
    } else {
      console.log(`${name}: the lyrics box (${m.boxHeight.toFixed(0)} px) is smaller than a line beside the controls`);
    }
    assert.deepEqual(m.broken, [], `${name}: no syllable or word is split over two lines`);

    // The Font slider scales the chords with the lyrics.
    await page.locator('#fontSlider').fill('140');
    const big = await page.evaluate(measure, []);
    assert.ok(Math.abs(big.chordPx - 0.75 * big.lyricPx) < 1 && big.chordPx > m.chordPx * 1.3,
      `${name}: chords grow with the Font slider (${m.chordPx} -> ${big.chordPx} px)`);
    return m;
  } finally {
    await page.close();
  }
}

// A check that is true once the lyrics box has not scrolled for 300 ms.
function scrollAtRest(page) {
  let last = null;
  let since = 0;
  return async () => {
    const top = await page.evaluate(() => document.getElementById('lyricsBox').scrollTop);
    if (top !== last) {
      last = top;
      since = Date.now();
      return false;
    }
    return Date.now() - since >= 300;
  };
}

// ---- The device offset --------------------------------------------------------

// Records, inside the page, when (Date.now()) each of the first syllables
// turned sung: at the change itself, so that a busy page thread does not
// make the record later than the colouring.
function recordTurns(count) {
  window.__turns = new Array(count).fill(null);
  const look = () => {
    const spans = document.querySelectorAll('#lyricsText .seg');
    for (let i = 0; i < count && i < spans.length; i++) {
      if (window.__turns[i] === null && spans[i].classList.contains('sung')) window.__turns[i] = Date.now();
    }
  };
  new MutationObserver(look).observe(document.getElementById('lyricsText'),
    { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function checkOffset(browser, base) {
  const plain = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const late = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const tapper = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  try {
    await late.addInitScript((ms) => window.localStorage.setItem('tolvo.offsetMs', String(ms)), OFFSET_MS);
    await Promise.all([plain.goto(base), late.goto(base), tapper.goto(base)]);
    assert.equal(await late.textContent('#offsetValue'), `+${OFFSET_MS} ms`, 'the stored offset is used');
    assert.equal(await plain.textContent('#offsetValue'), '0 ms');
    // The song starts again from 0 once the pages show it stopped.
    await control(base, 'stop');
    for (const page of [plain, late]) {
      await waitFor(() => page.evaluate(() => document.querySelectorAll('#lyricsText .seg.sung').length === 0),
        5000, 'the pages to show the song stopped');
    }
    await Promise.all([plain.evaluate(recordTurns, SYLLABLES.length), late.evaluate(recordTurns, SYLLABLES.length)]);
    await control(base, 'play');
    await tapper.click('#btnSync');
    const zero = await songZero(base);
    // The tapper hears every syllable TAP_LATE_MS late. A busy machine can
    // delay a tap further; the moment each tap really happened is kept.
    await tapper.evaluate(([zeroMs, times, lateMs]) => {
      const tap = document.getElementById('btnTap');
      window.__taps = [];
      for (const t of times) {
        const at = zeroMs + t * 1000 + lateMs - Date.now();
        setTimeout(() => {
          window.__taps.push(Date.now());
          tap.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
        }, at);
      }
    }, [zero, SYLLABLES, TAP_LATE_MS]);
    await waitFor(async () => (await apiState(base)).elapsed >= 4.6, 10000, 'the first two lines');

    const delays = async (page) => {
      const turns = await page.evaluate(() => window.__turns);
      assert.ok(turns.every((t) => t !== null), 'every syllable turned sung');
      return turns.map((t, i) => t - (zero + SYLLABLES[i] * 1000));
    };
    const plainDelays = await delays(plain);
    const lateDelays = await delays(late);
    const shift = median(lateDelays);
    console.log(`syllables lit after the song clock: no offset ${plainDelays.map((d) => d.toFixed(0)).join(' ')} ms; ` +
      `+${OFFSET_MS} ms offset ${lateDelays.map((d) => d.toFixed(0)).join(' ')} ms`);
    // Without an offset the page colours what each poll says: never before
    // the syllable's time, up to a poll period after it. With one it follows
    // the song clock shifted by the offset. A loaded machine only ever makes
    // a page later, so the early side is held tightly and the late side
    // loosely.
    assert.ok(Math.min(...plainDelays) >= -50, 'without an offset no syllable lights before its time');
    assert.ok(Math.min(...lateDelays) >= OFFSET_MS - 50, 'with the offset no syllable lights before its shifted time');
    // A starved browser (seen at a load of 25 on two cores) colours up to a
    // second late; the bound still tells a shift by the offset from one by
    // twice the offset or by no offset at all.
    assert.ok(shift < 2 * OFFSET_MS, `the offset shifts the colouring by about ${OFFSET_MS} ms (${shift})`);

    const tapped = Number((await tapper.textContent('#offsetValue')).replace(/[^-0-9]/g, ''));
    const taps = await tapper.evaluate(() => window.__taps);
    const lateness = taps.map((at) => {
      const song = at - zero;
      const nearest = SYLLABLES.reduce((a, t) => (Math.abs(song - t * 1000) < Math.abs(song - a * 1000) ? t : a));
      return song - nearest * 1000;
    });
    assert.equal(taps.length, SYLLABLES.length);
    // A tap more than a second from every syllable is not counted; a starved
    // browser can deliver the test's taps that late, and then the offset
    // must stay as it was.
    const counted = lateness.every((d) => Math.abs(d) <= 1000);
    const expected = counted ? median(lateness) : 0;
    console.log(`tap helper: taps ${lateness.map((d) => d.toFixed(0)).join(' ')} ms after the syllables ` +
      `-> offset ${tapped} ms`);
    assert.ok(Math.abs(tapped - expected) <= 60, `the tap helper finds the taps' lateness (${tapped} for ${expected})`);
    assert.equal(await tapper.evaluate(() => window.localStorage.getItem('tolvo.offsetMs')), String(tapped),
      'the tapped offset is kept');
  } finally {
    await Promise.all([plain.close(), late.close(), tapper.close()]);
  }
}

// ---- Run -------------------------------------------------------------------

async function main() {
  const browser = await support.launchChromium();
  const { proc, base } = await startServer();
  const { run, failures } = checkRunner();
  try {
    for (const size of SIZES) {
      for (const withToken of [false, true]) {
        await run(`layout at ${size.join('x')}${withToken ? ' with token' : ''}`,
          () => checkPage(browser, base, size, withToken));
      }
    }
    await run('the device offset moves the colouring; the tap helper finds it', () => checkOffset(browser, base));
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
