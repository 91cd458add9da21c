// How much work the viewer page does per poll on a long song: Chromium's own
// counters (layouts, style recalculations, their time, script time) over a
// stretch of playback, divided by the polls made in it.
//
//   NODE_PATH=.../node_modules node viewer_repaint.js SERVER_BINARY SONG.kar [SECONDS] [WIDTHxHEIGHT]
//
// SERVER_BINARY is tests' viewer_test_server; SONG.kar a long song, e.g. from
// make_long_song.py (300 lines). Loopback only.
'use strict';

const support = require('../../tests/browser/browser_support');

const [serverBin, song, secondsArg, sizeArg] = process.argv.slice(2);
const seconds = Number(secondsArg || 10);
const [width, height] = (sizeArg || '1280x800').split('x').map(Number);
const TOKEN = 'bench';

const { sleep } = support;

const startServer = () => support.startServer(serverBin, ['--token', TOKEN, song]);

async function metrics(cdp) {
  const { metrics: list } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(list.map((m) => [m.name, m.value]));
}

async function main() {
  const browser = await support.launchChromium();
  const { proc, base } = await startServer();
  try {
    const page = await browser.newPage({ viewport: { width, height } });
    let polls = 0;
    page.on('request', (r) => { if (r.url().includes('/api/state')) polls++; });
    await page.goto(base);
    await fetch(`${base}/api/control?cmd=play&token=${TOKEN}`);
    await sleep(3000);  // past the first lines and the page's start
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const before = await metrics(cdp);
    const polls0 = polls;
    await sleep(seconds * 1000);
    const after = await metrics(cdp);
    const n = polls - polls0;
    const per = (name, scale = 1) => ((after[name] - before[name]) * scale / n);
    console.log(`${n} polls in ${seconds} s at ${width}x${height}`);
    console.log(`per poll: ${per('LayoutCount').toFixed(2)} layouts (${per('LayoutDuration', 1000).toFixed(2)} ms), ` +
      `${per('RecalcStyleCount').toFixed(2)} style recalcs (${per('RecalcStyleDuration', 1000).toFixed(2)} ms), ` +
      `script ${per('ScriptDuration', 1000).toFixed(2)} ms, all tasks ${per('TaskDuration', 1000).toFixed(2)} ms`);
  } finally {
    await browser.close();
    proc.stdin.end();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
