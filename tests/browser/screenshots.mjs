// The browser console's pictures for docs/site.md: the page as an operator
// sees it, on a desktop (1280x800) and on a phone (390x844 at twice the
// density: its first screen, and scrolled to the chosen board), in Czech and
// in English, against the simulator's two boards.
//   node screenshots.mjs --cli build/merovin-cli --sim build/boardsim --out docs/web
import fs from 'node:fs';
import path from 'node:path';
import { launchChromium, programArgs, startLine } from './harness.mjs';

const argv = process.argv.slice(2);
const outIndex = argv.indexOf('--out');
const out = outIndex >= 0 ? argv[outIndex + 1] : 'docs/web';
const programs = programArgs(argv);

const SIZES = {
  desktop: { viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 },
  phone: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
};
const LANGUAGES = { cs: 'cs-CZ', en: 'en-GB' };

fs.mkdirSync(out, { recursive: true });
const line = await startLine(programs);
let browser;
try {
  browser = await launchChromium(programs.chromium);
  for (const [lang, locale] of Object.entries(LANGUAGES)) {
    for (const [name, size] of Object.entries(SIZES)) {
      const context = await browser.newContext({ locale, ...size });
      const page = await context.newPage();
      await page.goto(`${line.url}/#token=${line.tokens.operator}`);
      await page.waitForSelector('#main[data-round]');
      // A running stopwatch with a lap, so that the picture shows what a
      // press does; each language's page presses on a board of its own.
      const board = lang === 'cs' ? 0 : 3;
      await page.click(`#board-${board}`);
      if (name === 'desktop') {
        for (const id of ['#ButtonStart0', '#ButtonMezi00']) {
          const count = await page.$eval('#outcome', (el) => Number(el.dataset.outcomes || 0));
          await page.click(id);
          await page.waitForFunction((n) => Number(document.getElementById('outcome').dataset.outcomes || 0) > n, count);
        }
      }
      const round = Number(await page.getAttribute('#main', 'data-round'));
      await page.waitForFunction((r) => Number(document.getElementById('main').dataset.round) >= r, round + 2);
      // No button drawn as hovered under a mouse left where it clicked.
      await page.mouse.move(0, 0);
      const suffix = lang === 'cs' ? '' : '-' + lang;
      const file = path.join(out, `${name}${suffix}.png`);
      await page.screenshot({ path: file });
      console.log(file);
      if (name === 'phone') {
        // A phone's first screen is the line's boards; the chosen board's
        // controls come below them.
        await page.$eval('#detail', (el) => el.scrollIntoView());
        const controls = path.join(out, `${name}-board${suffix}.png`);
        await page.screenshot({ path: controls });
        console.log(controls);
      }
      await context.close();
    }
  }
} finally {
  if (browser) await browser.close();
  await line.stop();
}
