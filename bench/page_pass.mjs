// The page's turning pass in headless Chromium: the page unpaced (?fps=0), Right held down
// by one press (the model keeps turning), the time the page spends in its passes over a few
// seconds divided by their number. Several sites (web builds) are measured in turns, in
// rounds, each in a fresh tab of one browser; the medians close the output.
//   node bench/page_pass.mjs SITE [SITE...]      (from the repository's root)
//   ROUNDS  rounds (default 5)     SECONDS  measured time in each tab (default 3)
// The page's own clock (performance.now) is coarse in a browser, so only the sum over many
// passes is read.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.join(here, '..', 'web');
const { serveFolder } = await import(path.join(web, 'tests', 'static_server.mjs'));
const { launchBrowser, openPage, state, until } = await import(
  path.join(web, 'tests', 'page_support.mjs'));

const sites = process.argv.slice(2);
if (sites.length === 0) {
  console.error('usage: node bench/page_pass.mjs SITE [SITE...]');
  process.exit(2);
}
const rounds = Number(process.env.ROUNDS ?? 5);
const seconds = Number(process.env.SECONDS ?? 3);

const servers = await Promise.all(sites.map((site) => serveFolder(path.resolve(site))));
const chromium = await launchBrowser();
const figures = sites.map(() => []);
try {
  for (let round = 1; round <= rounds; ++round) {
    const line = [];
    for (let i = 0; i < sites.length; ++i) {
      const page = await openPage(chromium.browser, `${servers[i].url}index.html?fps=0`);
      await until(page, (s) => s.frames >= 1, 'the first frame');
      await page.focus('#screen');
      await page.keyboard.press('ArrowRight');
      // The engine's optimizing compiler takes the pass over after its first runs.
      await new Promise((resolve) => setTimeout(resolve, 500));
      const start = await state(page);
      await new Promise((resolve) => setTimeout(resolve, 1000 * seconds));
      const now = await state(page);
      await page.close();
      const us = (1000 * (now.passTimeMs - start.passTimeMs)) / (now.passes - start.passes);
      figures[i].push(us);
      line.push(`${us.toFixed(1)}`);
    }
    console.log(`round ${round}: ${line.join('  ')} us a pass`);
  }
} finally {
  await chromium.close();
  await Promise.all(servers.map((server) => server.close()));
}
const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
sites.forEach((site, i) => {
  console.log(`${site}: median ${median(figures[i]).toFixed(1)} us a pass ` +
    `(${figures[i].map((us) => us.toFixed(1)).join(', ')})`);
});
